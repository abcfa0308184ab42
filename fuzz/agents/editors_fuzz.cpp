// Fuzzes the agent settings file editors on any bytes: whatever set-up accepts reads back, holds the
// hook, is left as it is by a second set-up, and changes nothing of the user's; removal after set-up
// gives back the user's document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agents/editors.h"
#include "base/unicode.h"

using namespace glintry;
using namespace glintry::agents;

#define CHECK(ok) ((ok) ? void() : fail(__LINE__))

namespace {

std::string_view current;  // the input under test, shown when a check fails

// Aborts with the failing line and the input, escaped, so that the case can be kept.
void fail(int line) {
  std::fprintf(stderr, "check at line %d failed on input \"", line);
  for (unsigned char c : current) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

bool absent(const json::Value* v) { return v == nullptr || v->IsNull(); }

// The document without anything of the application's: its entries and the empty lists, groups and
// "hooks" object that set-up and removal make or take away. `dropVersion` also drops the "version"
// that set-up adds with a new "hooks".
std::string canon(json::Value root, const jsonHooks& h, bool dropVersion) {
  if (dropVersion) del(root, "version");
  json::Value* hooks = get(root, "hooks");
  if (absent(hooks)) {
    del(root, "hooks");
    return format(root);
  }
  if (hooks->type != json::Value::Type::kObject) return format(root);
  for (const auto& [event, state] : h.events) {
    json::Value* entries = get(*hooks, event);
    if (absent(entries)) {
      del(*hooks, event);
      continue;
    }
    if (entries->type != json::Value::Type::kArray) continue;
    entries->items = strip(entries->items);
    if (entries->items.empty()) del(*hooks, event);
  }
  if (hooks->members.empty()) del(root, "hooks");
  return format(root);
}

void fuzzJson(const jsonHooks& h, std::string_view x, const Command& command, std::string_view folder) {
  auto p = parse(x);
  auto s = h.set(x, command);
  if (!p) {
    CHECK(!s && s.error().Is(errManual) && !h.has(x));
    CHECK(!h.unset(x));
    return;
  }
  // Normal form is stable.
  auto again = parse(format(*p));
  CHECK(again && format(*again) == format(*p));
  if (!s) {
    CHECK(s.error().Is(errManual));
    return;
  }
  const json::Value* hooks = p->Find("hooks");
  const json::Value* version = p->Find("version");
  bool dropVersion = h.version && absent(hooks) && absent(version);

  auto ps = parse(*s);
  // An invalid byte in the command line is written as the escape of the replacement character,
  // which reads back as the character itself.
  CHECK(ps && (format(*ps) == *s || !text::ValidUTF8(folder)));
  CHECK(h.has(*s));
  auto twice = h.set(*s, command);
  CHECK(twice && *twice == *s);
  CHECK(canon(*ps, h, dropVersion) == canon(*p, h, dropVersion));

  auto u = h.unset(*s);
  CHECK(u.has_value());
  auto pu = parse(*u);
  CHECK(pu && !h.has(*u));
  CHECK(canon(*pu, h, dropVersion) == canon(*p, h, dropVersion));
}

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::string join(std::string_view bom, const std::vector<std::string>& lines) {
  std::string out(bom);
  for (const auto& l : lines) out += l + "\n";
  return out;
}

bool holds(std::string_view line) { return line.find(kMarker) != std::string_view::npos; }

// `^\s*name\s*` followed by `sep`, with \s the ASCII white space of regular expressions.
bool key(std::string_view line, std::string_view name, char sep, bool leading) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  size_t i = 0;
  while (leading && i < line.size() && space(line[i])) ++i;
  if (line.substr(i, name.size()) != name) return false;
  i += name.size();
  while (i < line.size() && space(line[i])) ++i;
  return i < line.size() && line[i] == sep;
}

void fuzzCodex(std::string_view x, const Command& command) {
  auto s = codexSet(x, command);
  std::string_view bom = x.starts_with(kBOM) ? kBOM : "";
  std::vector<std::string> in = lines(x.substr(bom.size()));
  size_t top = codexTop(in);
  std::vector<std::string> users;
  for (size_t i = 0; i < in.size(); ++i) {
    if (!(i < top && key(in[i], "notify", '=', true) && holds(in[i]))) users.push_back(in[i]);
  }
  if (!s) {
    CHECK(s.error().Is(errManual));
    return;
  }
  CHECK(codexHas(*s));
  auto twice = codexSet(*s, command);
  CHECK(twice && *twice == *s);
  auto u = codexUnset(*s);
  if (users.empty()) {
    CHECK(!u);
  } else {
    CHECK(u && *u == join(bom, users) && !codexHas(*u));
  }
}

void fuzzAider(std::string_view x, const Command& command) {
  auto s = aiderSet(x, command);
  if (!s) {
    CHECK(s.error().Is(errManual));
    return;
  }
  CHECK(aiderHas(*s));
  auto twice = aiderSet(*s, command);
  CHECK(twice && *twice == *s);
  std::string u = aiderUnset(*s);
  CHECK(!aiderHas(u));

  std::string_view bom = x.starts_with(kBOM) ? kBOM : "";
  std::vector<std::string> users;
  for (const std::string& line : lines(x.substr(bom.size()))) {
    std::string_view body = line;
    if (body.ends_with('\r')) body.remove_suffix(1);
    // A line that already looks like a kept-back one of the user's is given back in its old form.
    if (body.ends_with("  # yours, until glintry is removed")) return;
    if (key(line, "notifications-command", ':', false) && holds(line)) continue;
    if (key(line, "notifications", ':', false) && body.ends_with("  # glintry")) continue;
    users.push_back(line);
  }
  CHECK(u == (users.empty() ? std::string() : join(bom, users)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view x(reinterpret_cast<const char*>(data), size);
  current = x;
  // An input that begins with "@" puts its next bytes into the program's path, to try the quoting
  // of odd command lines in every file form.
  std::string folder = "/opt/glintry Pro";
  if (x.starts_with('@')) {
    folder = std::string(x.substr(1, 8));
    x.remove_prefix(std::min<size_t>(x.size(), 9));
  }
  Command command = [&](std::string_view state) {
    return "'" + folder + "/glintry-pro-cli' alert -q agent " + std::string(state);
  };
  for (const jsonHooks* h : {&claudeHooks(), &geminiHooks(), &cursorHooks()})
    fuzzJson(*h, x, command, folder);
  fuzzCodex(x, command);
  fuzzAider(x, command);
  CHECK(opencodeHas(opencodePlugin(command)));
  return 0;
}
