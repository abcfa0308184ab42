// Small readers of the pasted-settings import: numbers, booleans, durations and link queries.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/format.h"
#include "base/strconv.h"
#include "settings/detail.h"

namespace glintry::settings::detail {

namespace {

// Turns pasted text into typed values for the import. linkQuery splits a link into names with
// their lists of values, which the import writes out again as name = value lines; parseFloat and
// millis each read one value from such a line. Malformed input is refused, not guessed at: the
// number readers return an error, linkQuery an empty optional. The character tests compare ASCII
// ranges directly, so the locale has no say in them, and no state is kept between calls.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that isHex has accepted; another one would give a meaningless number. 'B'
// gives 11.
int unhex(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Error syntaxError(std::string_view s) { return Errorf("parsing %q: invalid syntax", s); }
Error rangeError(std::string_view s) { return Errorf("parsing %q: value out of range", s); }

// How many leading bytes of `s` match `word` without regard to ASCII case.
size_t foldedPrefix(std::string_view s, std::string_view word) {
  size_t n = 0;
  while (n < s.size() && n < word.size()) {
    char c = s[n];
    // Only `s` is folded, so `word` must be given in lower case. "INFx" against "infinity" gives
    // 3.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[n]) break;
    ++n;
  }
  return n;
}

// Whether `s` is a decimal real: sign, digits with at most one point (at least one digit), and an
// optional exponent with at least one digit.
bool decimalReal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  // Stops at a second point or a foreign character and leaves it to the last line to refuse what
  // remains: "1.2.3" stops at index 3 of 5. "5." and ".5" both pass, a lone "." has no digit.
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      digits = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !isDigit(s[i])) return false;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  return i == s.size();
}

// Percent-decoding; '+' becomes a blank in a query. Fails on a '%' without two hex digits.
std::optional<std::string> unescape(std::string_view s, bool query) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2 and fails here, while "%41" gives 4
      // * 16 + 1 = 65, the letter A.
      if (i + 2 >= s.size()) return std::nullopt;
      if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      out += static_cast<char>(unhex(s[i + 1]) * 16 + unhex(s[i + 2]));
      // Skips the two digits; the loop's own step passes the sign.
      i += 2;
    } else if (c == '+' && query) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool validEscapes(std::string_view s) { return unescape(s, false).has_value(); }

constexpr std::string_view kHostPunct = "!$&'()*+,;=:[]<>\"-_.~";
constexpr std::string_view kUserinfoPunct = "-._:~!$&'()*+,;=%@";

// ":" followed by digits, or nothing.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  // A bare ":" passes, since nothing is left to refuse, and the size of the port number isn't
  // checked.
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool validHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // Colons inside the brackets belong to the address, so the port is looked for only after the
    // last ']': "[::1]:80" leaves ":80".
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!validOptionalPort(host.substr(close + 1))) return false;
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return false;
  }
  for (size_t i = 0; i < host.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up compare as large numbers and pass unescaped. The loop
    // covers the port too, whose colon and digits are allowed characters.
    auto c = static_cast<unsigned char>(host[i]);
    if (c == '%') {
      if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) return false;
      // A host escapes only bytes outside ASCII, and "%25" for the sign itself.
      if (unhex(host[i + 1]) < 8 && host.substr(i, 3) != "%25") return false;
      i += 2;
    } else if (c < 0x80 && !isAlnum(static_cast<char>(c)) &&
               kHostPunct.find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (!isAlnum(c) && kUserinfoPunct.find(c) == std::string_view::npos) return false;
  }
  // The set above lets '%' through by itself, so its two digits are checked here.
  return validEscapes(s);
}

}  // namespace

// The spelled-out values are settled first and decimalReal then fixes the grammar, so from_chars
// is given plain decimals only. Infinity and not-a-number are successful results; callers must
// bound the value themselves.
Result<double> parseFloat(std::string_view s) {
  // Infinity and not-a-number, in any case; a sign only before infinity.
  std::string_view rest = s;
  double sign = 1;
  bool signed_ = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    sign = rest[0] == '-' ? -1 : 1;
    signed_ = true;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && (rest[0] == 'i' || rest[0] == 'I')) {
    size_t n = foldedPrefix(rest, "infinity");
    // The match must cover all of `rest`: "inf" and "infinity" pass, "infin" matches five letters
    // and is refused.
    if ((n == 3 && rest.size() == 3) || (n == 8 && rest.size() == 8)) {
      return sign * std::numeric_limits<double>::infinity();
    }
    return Fail(syntaxError(s));
  }
  // A signed "nan" skips this branch and is refused by decimalReal for want of a digit.
  if (!signed_ && !rest.empty() && (rest[0] == 'n' || rest[0] == 'N')) {
    if (rest.size() == 3 && foldedPrefix(rest, "nan") == 3) return std::numeric_limits<double>::quiet_NaN();
    return Fail(syntaxError(s));
  }
  if (!decimalReal(s)) return Fail(syntaxError(s));
  // from_chars takes a minus sign but no plus sign. Reading s[0] needs a non-empty text, which
  // decimalReal has ensured.
  std::string_view number = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too small numbers go to zero or a denormal without complaint; too large ones are refused.
    std::string copy(number);
    // from_chars reports too large and too small alike and leaves `v` unchanged, so strtod, which
    // needs a terminated copy, tells them apart: "1e999" becomes infinity and is refused, "1e-999"
    // becomes 0.
    v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) return Fail(rangeError(s));
    return v;
  }
  if (ec != std::errc() || end != number.data() + number.size()) return Fail(syntaxError(s));
  return v;
}

Result<int64_t> millis(std::string_view s) {
  // The cast drops any part below a millisecond, so 1500 microseconds give 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(TRY(ParseDuration(s))).count();
}

// A malformed part outside the query refuses the whole link, while a bad pair inside it is only
// skipped. A link without pairs gives an empty query, not nullopt.
std::optional<Query> linkQuery(std::string_view link) {
  for (char c : link) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return std::nullopt;
  }
  std::string_view rest = link;
  // The fragment goes first, so that a '?' behind the '#' isn't taken for the start of the query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!validEscapes(rest.substr(hash + 1))) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(colon + 1);
  std::string_view raw;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    raw = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    std::string_view host = authority;
    // The last '@' ends the user part, which may hold others.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (!validUserinfo(authority.substr(0, at))) return std::nullopt;
      host = authority.substr(at + 1);
    }
    if (!validHost(host)) return std::nullopt;
  }
  if (!validEscapes(rest)) return std::nullopt;

  Query query;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    // A semicolon no longer separates pairs; a pair holding one is dropped.
    if (pair.find(';') != std::string_view::npos || pair.empty()) continue;
    size_t eq = pair.find('=');
    auto name = unescape(pair.substr(0, eq), true);
    // A pair without '=' is a name with an empty value.
    auto value = unescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!name || !value) continue;
    // Names are compared after decoding, so "f%70s" and "fps" share one entry. Values keep the
    // link's order: "fps=30&fps=60" gives 30, 60, and importLink takes the last.
    auto it = std::find_if(query.begin(), query.end(), [&](const auto& e) { return e.first == *name; });
    if (it == query.end()) {
      query.emplace_back(std::move(*name), std::vector<std::string>{std::move(*value)});
    } else {
      it->second.push_back(std::move(*value));
    }
  }
  return query;
}

}  // namespace glintry::settings::detail
