// Finding a definition: the local file first, then the remote sources in their fixed order.
#include "qmk/read.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/format.h"
#include "base/posix.h"

namespace glintry::qmk {
namespace {

// A keyboard path that may go into an address (^[A-Za-z0-9_/-]+$ without ".."): folder names of
// QMK's keyboards tree only.
bool keyboardPath(std::string_view path) {
  if (path.empty() || path.find("..") != std::string_view::npos) return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '/' || c == '-';
  });
}

Result<Keyboard> fetch(std::string_view source, const Hosts& hosts, const Getter& get) {
  std::string_view path = source;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  if (!keyboardPath(path)) {
    return Fail(Errorf("%s is not a file, nor a QMK keyboard path (letters, digits, _, - and /)", source));
  }
  const std::string k(path);
  const std::string urls[] = {
      hosts.service + "/v1/keyboards/" + k + "/info.json",
      hosts.raw + "/qmk/qmk_firmware/master/keyboards/" + k + "/keyboard.json",
      hosts.raw + "/qmk/qmk_firmware/master/keyboards/" + k + "/info.json",
  };
  std::vector<std::string> failures;
  for (const auto& url : urls) {
    auto got = get(url);
    if (!got) {
      failures.push_back(got.error().Message());
      continue;
    }
    if (got->status != 200) {
      failures.push_back(Sprintf("%s: %s", url, got->statusText));
      continue;
    }
    if (got->cut) return Fail(Errorf("%s: the definition is larger than 4 MiB", url));
    // The first definition found is the answer, even when it doesn't parse.
    return Parse(got->body);
  }
  std::string all;
  for (const auto& f : failures) all += (all.empty() ? "" : "\n") + f;
  return Fail(Errorf("%s is not a file or a QMK keyboard: %s", source, all));
}

}  // namespace

bool LocalPath(std::string_view source) {
  return source.starts_with('/') || source.starts_with('.') || source.starts_with('~') ||
         source.ends_with(".json");
}

Result<Keyboard> Read(std::string_view source, const Hosts& hosts, const Getter& get) {
  // Held to the limit of a downloaded definition: the file may be a device or a pipe that never
  // ends.
  auto text = posix::ReadFileUpTo(std::string(source), kMaxDefinition, posix::Streams::kRead);
  if (text) return Parse(*text, source);
  if (text.error().Code() != ENOENT || LocalPath(source)) return Fail(text.error());
  return fetch(source, hosts, get);
}

}  // namespace glintry::qmk
