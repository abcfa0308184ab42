// Fuzzes the MCP server with the lines a coding agent's client sends: every message is answered
// by one line of JSON-RPC (notifications by none), in order, and an answer carries the id its
// message was written with, whatever the white space, the case of its name or repeated members.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/out.h"
#include "cli/mcp.h"
#include "scratch.h"

using namespace glintry;

namespace {

// The tools' calls find no application: the runtime and settings folders are empty ones.
void noApplication() {
  static const bool done = [] {
    const std::string dir = fuzzing::MakeScratch("glintry-mcp-fuzz").string();
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return true;
  }();
  (void)done;
}

// The value of the last member named "id" in any case, as the reader picks it; none without one.
const json::Value* idOf(const json::Value& v) {
  const json::Value* found = nullptr;
  for (const auto& m : v.members) {
    if (m.key.size() == 2 && (m.key[0] | 0x20) == 'i' && (m.key[1] | 0x20) == 'd') found = &m.value;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  noApplication();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int fd = ::memfd_create("mcp-input", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  Out out;
  Status served = cli::ServeMCP(fd, out);
  ::close(fd);
  if (!served) std::abort();  // only lines over 4 MiB end it, and no input here is that long

  // The ids of the lines, in order; lines that don't read have none.
  std::vector<std::string> ids;
  size_t lines = 0;
  for (size_t at = 0; at < input.size();) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    at = end + 1;
    ++lines;
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto v = json::Parse(line);
    const json::Value* id = v && v->type == json::Value::Type::kObject ? idOf(*v) : nullptr;
    if (id != nullptr && !id->IsNull()) ids.push_back(json::Write(*id));
  }
  std::string_view answers = out.str();
  size_t n = 0, next = 0;
  for (size_t at = 0; at < answers.size(); ++n) {
    size_t end = answers.find('\n', at);
    if (end == std::string_view::npos) std::abort();  // every answer ends its line
    auto answer = json::Parse(answers.substr(at, end - at));
    at = end + 1;
    if (!answer || answer->type != json::Value::Type::kObject) std::abort();
    const json::Value* version = answer->Find("jsonrpc");
    if (version == nullptr || version->text != "2.0") std::abort();
    if ((answer->Find("result") == nullptr) == (answer->Find("error") == nullptr)) std::abort();
    // A non-null id is one a line was written with, in the lines' order; a message that could
    // not be read is answered with a null one.
    const json::Value* got = answer->Find("id");
    if (got == nullptr) std::abort();
    if (got->IsNull()) continue;
    std::string text = json::Write(*got);
    while (next < ids.size() && ids[next] != text) ++next;
    if (next == ids.size()) std::abort();
    ++next;
  }
  if (n > lines) std::abort();
  return 0;
}
