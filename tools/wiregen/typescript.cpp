// Naming and writing out the collected declarations.
#include "typescript.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace glintry::wiregen {
namespace {

// Turns the declaration templates gathered in decls_ into exported TypeScript text. The templates
// refer to other records by marked C++ names, which Resolve swaps for what NameOf picks. That
// choice depends on which records are in decls_, so names are settled only after collection:
// asking earlier can give a different answer.
constexpr std::string_view kPrefix = "glintry::";
constexpr std::string_view kService = "app";
// Names the page's language already gives a meaning, or that say too little alone.
constexpr std::array<std::string_view, 10> kTaken{"App", "Date", "Error",  "Event",  "Info",
                                                  "Map", "Node", "Option", "Record", "Set"};

// "glintry::media::Status" -> {"media", "Status"}.
std::pair<std::string, std::string> split(std::string_view cpp) {
  if (cpp.starts_with(kPrefix)) cpp.remove_prefix(kPrefix.size());
  // The last separator counts, so nested namespaces stay together: "glintry::a::b::C" gives
  // {"a::b", "C"}.
  auto at = cpp.rfind("::");
  if (at == std::string_view::npos) return {"", std::string(cpp)};
  return {std::string(cpp.substr(0, at)), std::string(cpp.substr(at + 2))};
}

// "media" -> "Media", "diag::x" -> "DiagX".
std::string pascal(std::string_view ns) {
  std::string out;
  bool up = true;
  for (char c : ns) {
    if (c == ':' || c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

}  // namespace

// With app::Status and media::Status both collected, the results are "Status" and "MediaStatus". A
// name in kTaken is prefixed even for the service: app::Event becomes "AppEvent".
std::string Types::NameOf(std::string_view cpp) const {
  auto [ns, name] = split(cpp);
  // A name two records share is kept by the service's own record; the others say their package.
  bool shared = false;
  for (const auto& [other, decl] : decls_) {
    if (other != cpp && split(other).second == name) shared = true;
  }
  bool taken = std::find(kTaken.begin(), kTaken.end(), name) != kTaken.end();
  if (taken || (shared && ns != kService)) return pascal(ns) + name;
  return name;
}

// Expects each \x01 to be followed by its \x02, as named() writes them.
std::string Types::Resolve(std::string_view text) const {
  std::string out;
  while (true) {
    auto open = text.find('\x01');
    if (open == std::string_view::npos) break;
    auto close = text.find('\x02', open);
    out += text.substr(0, open);
    out += NameOf(text.substr(open + 1, close - open - 1));
    text.remove_prefix(close + 1);
  }
  out += text;
  return out;
}

std::string Types::Declarations() const {
  // Keyed by TypeScript name, since decls_ is sorted by C++ name.
  std::map<std::string, std::string> byName;
  for (const auto& [cpp, decl] : decls_) {
    std::string name = NameOf(cpp);
    std::string text = Resolve(decl);
    // The first "%s" is the one in the leading "type %s", so one inside a quoted word stays.
    auto at = text.find("%s");
    text.replace(at, 2, name);
    byName[name] = "export " + text;
  }
  std::string out;
  for (const auto& [name, text] : byName) out += "\n" + text;
  return out;
}

// Quotes whatever cannot stand bare as a property name, such as "", "2x" or "a-b".
std::string Types::key(std::string_view name) {
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') plain = false;
  }
  return plain ? std::string(name) : json::Quote(name, false);
}

// Without parentheses, "string | null" would become "string | null[]", where only null is an
// array.
std::string Types::list(const std::string& element) {
  if (element.find(' ') != std::string::npos) return "(" + element + ")[]";
  return element + "[]";
}

}  // namespace glintry::wiregen
