// Number, boolean and duration readers.
#include "base/strconv.h"

#include <limits>
#include <string>

namespace glintry {
namespace {

Error syntax(std::string_view s) { return Errorf("parsing %q: invalid syntax", s); }
Error range(std::string_view s) { return Errorf("parsing %q: value out of range", s); }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Underscores must stand between digits (or after a base prefix), as in number literals.
bool underscoresOK(std::string_view s) {
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    char b = static_cast<char>(s[1] | 0x20);
    if (b == 'x' || b == 'o' || b == 'b') {
      hex = b == 'x';
      i = 2;
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && digitValue(c) < 16)) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Reads the leading digits of a duration component: the value (saturating) and whether it overflowed.
struct Leading {
  uint64_t value = 0;
  size_t used = 0;
  bool overflow = false;
};

Leading leadingInt(std::string_view s) {
  Leading r;
  for (; r.used < s.size() && s[r.used] >= '0' && s[r.used] <= '9'; ++r.used) {
    uint64_t d = static_cast<uint64_t>(s[r.used] - '0');
    if (r.value > (std::numeric_limits<uint64_t>::max() >> 1) / 10) {
      r.overflow = true;
      continue;
    }
    r.value = r.value * 10 + d;
    if (r.value > (uint64_t{1} << 63)) r.overflow = true;
  }
  return r;
}

}  // namespace

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Fail(syntax(s));
}

Result<int64_t> ParseInt(std::string_view s0, int base) {
  std::string_view s = s0;
  if (s.empty()) return Fail(syntax(s0));
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  bool allowUnderscore = false;
  if (base == 0) {
    base = 10;
    allowUnderscore = true;
    if (s.size() >= 1 && s[0] == '0') {
      if (s.size() >= 3 && (s[1] | 0x20) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] | 0x20) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && (s[1] | 0x20) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
        if (s.empty()) return 0;
      }
    }
  }
  if (s.empty()) return Fail(syntax(s0));
  if (allowUnderscore && !underscoresOK(s0)) return Fail(syntax(s0));
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  bool overflow = false;
  for (char c : s) {
    if (c == '_' && allowUnderscore) continue;
    int d = digitValue(c);
    if (d >= base) return Fail(syntax(s0));
    if (overflow) continue;
    if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      overflow = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (overflow) return Fail(range(s0));
  if (negative)
    return n == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

Result<Duration> ParseDuration(std::string_view orig) {
  std::string_view s = orig;
  auto invalid = [&] { return Fail(Errorf("time: invalid duration %q", orig)); };
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  uint64_t total = 0;
  constexpr uint64_t kMax = uint64_t{1} << 63;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    Leading whole = leadingInt(s);
    if (whole.overflow) return invalid();
    bool pre = whole.used > 0;
    s.remove_prefix(whole.used);
    uint64_t frac = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t i = 0;
      bool overflow = false;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (overflow) continue;
        if (frac > (std::numeric_limits<int64_t>::max() - 9) / 10) {
          overflow = true;  // extra digits only lose precision
          continue;
        }
        frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
        scale *= 10;
      }
      post = i > 0;
      s.remove_prefix(i);
    }
    if (!pre && !post) return invalid();
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) return Fail(Errorf("time: missing unit in duration %q", orig));
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t perUnit = 0;
    if (unit == "ns")
      perUnit = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
      perUnit = 1000;
    else if (unit == "ms")
      perUnit = 1000000;
    else if (unit == "s")
      perUnit = 1000000000;
    else if (unit == "m")
      perUnit = 60ull * 1000000000;
    else if (unit == "h")
      perUnit = 3600ull * 1000000000;
    else
      return Fail(Errorf("time: unknown unit %q in duration %q", unit, orig));
    uint64_t v = whole.value;
    if (v > kMax / perUnit) return invalid();
    v *= perUnit;
    if (frac > 0) {
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(perUnit) / scale));
      if (v > kMax) return invalid();
    }
    total += v;
    if (total > kMax) return invalid();
  }
  if (negative)
    return Duration(total == kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(total));
  if (total > kMax - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

}  // namespace glintry
