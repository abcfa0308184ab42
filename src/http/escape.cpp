// Percent-escaping of query components and path segments, and the form query of a set of values.
#include <algorithm>

#include "http/http.h"

namespace glintry::http {
namespace {

enum class Mode { kQuery, kPathSegment };

bool shouldEscape(unsigned char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      if (mode == Mode::kPathSegment) return c == '/' || c == ';' || c == ',' || c == '?';
      return true;
    default:
      return true;
  }
}

std::string escape(std::string_view s, Mode mode) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Where char is signed, a byte such as 0xC3 would be negative and its shifted value would
    // index outside kHex. As unsigned it gives 12 and 3, written "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (!shouldEscape(c, mode)) {
      out += ch;
    } else if (c == ' ' && mode == Mode::kQuery) {
      // A real plus sign in a query becomes "%2B", so "+" can only mean a blank.
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view s) { return escape(s, Mode::kQuery); }

std::string PathEscape(std::string_view s) { return escape(s, Mode::kPathSegment); }

std::string Encode(Values values) {
  // Sorts by key alone; being stable, it leaves entries with the same key in the order given.
  std::ranges::stable_sort(values, {}, &Values::value_type::first);
  std::string out;
  for (const auto& [key, list] : values) {
    std::string k = QueryEscape(key);
    // A key with an empty list writes nothing, while an empty value still writes "key=".
    for (const auto& v : list) {
      // Testing the output instead of an index avoids a leading "&" when the first keys have no
      // values.
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      // A name like 127.0.0.1.example.com has the prefix too, and its first letter rules it out
      // here.
      return false;
    }
  }
  return dots == 3;
}

}  // namespace glintry::http
