// Number, boolean and duration readers.
#include "base/strconv.h"

#include <limits>
#include <string>

namespace glintry {
namespace {

// Reads booleans, integers and durations from text, with errors that quote the input. ParseInt
// strips the sign and base prefix, then gathers digits; ParseDuration adds up pieces of number and
// unit in nanoseconds. Both collect an unsigned magnitude and apply the sign last, because the
// smallest int64_t has a magnitude, 2^63, that no positive int64_t can hold.
Error syntax(std::string_view s) { return Errorf("parsing %q: invalid syntax", s); }
Error range(std::string_view s) { return Errorf("parsing %q: value out of range", s); }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than the value of any digit or letter, so the caller's single test against the base
  // also rejects other characters.
  return 99;
}

// Underscores must stand between digits (or after a base prefix), as in number literals.
bool underscoresOK(std::string_view s) {
  // Remembers the kind of the previous character. "0x_1f" passes because the prefix counts as a
  // digit, "1__2" fails at the second underscore, and "12_" fails at the end.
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
    // A base prefix counts only with something after it, hence the size of 3. "0x" alone falls
    // through to octal, where "x" is no digit and gives a syntax error, while "017" reads as 15
    // and "0" as 0.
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
  // Gets the whole input, not the stripped rest, because an underscore right after the prefix is
  // allowed.
  if (allowUnderscore && !underscoresOK(s0)) return Fail(syntax(s0));
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  bool overflow = false;
  for (char c : s) {
    if (c == '_' && allowUnderscore) continue;
    int d = digitValue(c);
    if (d >= base) return Fail(syntax(s0));
    // Scanning goes on after an overflow, so that a bad character further on is reported as a
    // syntax error rather than a range error.
    if (overflow) continue;
    // Rearranged so that nothing wraps before the test. In base 10 without a minus, n =
    // 922337203685477580 accepts a final 7, which gives 2^63 - 1, but with an 8 the right side
    // drops to 922337203685477579 and the value overflows.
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

Result<Duration> ParseDuration(std::string_view s) {
  const std::string_view orig = s;
  auto invalid = [&] { return Fail(Errorf("invalid duration %q", orig)); };
  constexpr uint64_t kMax = uint64_t{1} << 63;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number that needs no unit, with or without a sign; "5" fails for its missing
  // unit.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  uint64_t total = 0;  // nanoseconds
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid();
    // The whole part.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Tested before multiplying, so the next step stays within 64 bits and the exact limit can
      // be checked after it.
      if (whole > kMax / 10) return invalid();
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kMax) return invalid();
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    // The fraction, kept as digits over a power of ten. Digits past what fits are dropped, as
    // are digits beyond 10^-36, which can't change a whole nanosecond.
    uint64_t fraction = 0;
    unsigned __int128 scale = 1;
    const unsigned __int128 kScaleCap =
        static_cast<unsigned __int128>(1000000000000000000ull) * 1000000000000000000ull;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool full = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        // Further digits are still consumed, or they would be taken for the start of the unit.
        if (full) continue;
        if (fraction > (kMax - 1) / 10) {
          full = true;
          continue;
        }
        uint64_t next = fraction * 10 + static_cast<uint64_t>(s[j] - '0');
        if (next > kMax) {
          full = true;
          continue;
        }
        fraction = next;
        scale *= 10;
        if (scale >= kScaleCap) full = true;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // At least one digit must stand on either side of the point: "1.s" and ".5s" pass, ".s"
    // doesn't.
    if (!pre && !post) return invalid();
    // The unit runs to the next digit or point.
    size_t u = 0;
    while (u < s.size() && !(s[u] == '.' || isDigit(s[u]))) ++u;
    if (u == 0) return Fail(Errorf("missing unit in duration %q", orig));
    std::string_view unit = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t ns = 0;
    if (unit == "ns") {
      ns = 1;
    } else if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") {
      // Microseconds may be spelled with a plain u, the micro sign or the Greek letter mu, which
      // look alike but are different characters.
      ns = 1000;
    } else if (unit == "ms") {
      ns = 1000 * 1000;
    } else if (unit == "s") {
      ns = 1000 * 1000 * 1000;
    } else if (unit == "m") {
      ns = 60ull * 1000 * 1000 * 1000;
    } else if (unit == "h") {
      ns = 3600ull * 1000 * 1000 * 1000;
    } else {
      return Fail(Errorf("unknown unit %q in duration %q", unit, orig));
    }
    if (whole > kMax / ns) return invalid();
    // For "1.5h", `whole` is 1, `fraction` 5 and `scale` 10: 3600 s plus 5 * 3600 s / 10 makes
    // 5400 s. What remains below a nanosecond is cut off, so "0.3ns" gives 0.
    uint64_t v = whole * ns;
    if (fraction > 0) {
      // Integer arithmetic, so "1.001s" is exactly 1001 ms and no fraction rounds below itself.
      v += static_cast<uint64_t>(static_cast<unsigned __int128>(fraction) * ns / scale);
      if (v > kMax) return invalid();
    }
    total += v;
    if (total > kMax) return invalid();
  }
  if (negative) {
    // -2^63 ns fits; its magnitude is kept in unsigned arithmetic.
    return Duration(total == kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(total));
  }
  // The positive side ends one nanosecond earlier than the negative one, at 2^63 - 1.
  if (total > kMax - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

}  // namespace glintry
