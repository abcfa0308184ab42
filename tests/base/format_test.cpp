// Messages come out exactly as the system writes them: verbs, flags, widths, quoting and markers.
#include "base/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace glintry {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

struct Case {
  std::string got;
  std::string want;
};

// The texts are already formatted when the list arrives, so a mismatch is reported by its
// position, counted from 0. EXPECT lets the remaining cases run after one fails.
void expectAll(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

// A type of the caller's own: %v prints what its String method returns.
struct Named {
  std::string String() const { return "named"; }
};

TEST(Format, TextsAndIntegers) {
  // Precision means different things by type: for text it is the most runes kept (%.2s of "héllo"
  // is "hé"), for integers the fewest digits, so %.3d of 7 is 007 and %.0d of 0 prints nothing.
  // Zero padding counts the sign in the width: -42 in %05d is -0042. A plain char prints as text
  // under %s, but a Rune is a number unless %c or %q asks for the character.
  expectAll({
      {Sprintf("plain"), "plain"},
      {Sprintf("%s|%v", "héllo", "x"), "héllo|x"},
      {Sprintf("%-8s|", "ab"), "ab      |"},
      {Sprintf("%8s|", "ab"), "      ab|"},
      {Sprintf("%-4s|", "héé"), "héé |"},  // widths count runes, not bytes
      {Sprintf("%.2s|%5.1s", "héllo", "abc"), "hé|    a"},
      {Sprintf("%v", Named{}), "named"},
      {Sprintf("%s%v", 'x', std::string("y")), "xy"},
      {Sprintf("%d %v %d", 42, -7, int64_t{-9223372036854775807 - 1}), "42 -7 -9223372036854775808"},
      {Sprintf("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%5d|%-5d|%05d|%05d", 42, 42, 42, -42), "   42|42   |00042|-0042"},
      {Sprintf("%+d %+d % d", 5, -5, 5), "+5 -5  5"},
      {Sprintf("%.3d|%.0d|%3.0d|", 7, 0, 0), "007||   |"},
      {Sprintf("%x %X %02x %#x %x", 255, 255, 5, 255, -255), "ff FF 05 0xff -ff"},
      {Sprintf("#%02x%02x%02x", uint8_t{255}, uint8_t{0}, uint8_t{16}), "#ff0010"},
      {Sprintf("%b %o", 5, 8), "101 10"},
      {Sprintf("%x %X % x %#x", "hi", "\xff", "abc", "ab"), "6869 FF 61 62 63 0x6162"},
      {Sprintf("%c %q %c", 65, 65, 0x1F600), "A 'A' 😀"},
      {Sprintf("%v %t %5v|", true, false, true), "true false  true|"},
      {Sprintf("%v %d %c %q %x", Rune{'A'}, Rune{'A'}, Rune{'A'}, Rune{'A'}, Rune{255}), "65 65 A 'A' ff"},
      {Sprintf("%v %v", std::optional<int>(), std::optional<int>(3)), "<nil> 3"},
  });
}

TEST(Format, Quoting) {
  expectAll({
      {Sprintf("%q", ""), R"("")"},
      {Sprintf("%q", "say \"hi\" \\ there"), R"("say \"hi\" \\ there")"},
      {Sprintf("%q", "a\tb\nc\r"), R"("a\tb\nc\r")"},
      {Sprintf("%q", "\a\b\f\v\x01\x1f\x7f"), R"("\a\b\f\v\x01\x1f\x7f")"},
      {Sprintf("%q", "no\u00a0break"), R"("no\u00a0break")"},
      {Sprintf("%q", "zero\u200bwidth \ue000 \U000E0001"), R"("zero\u200bwidth \ue000 \U000e0001")"},
      {Sprintf("%q", "bad \xff end \xc3"), R"("bad \xff end \xc3")"},
      {Sprintf("%q", "surrogate \xed\xa0\x80 overlong \xc0\xaf"),
       R"("surrogate \xed\xa0\x80 overlong \xc0\xaf")"},
      {Sprintf("%q", "café 😀 \uFFFD 'x'"), "\"café 😀 \uFFFD 'x'\""},
      {Sprintf("%10q|%-6q|%.1q", "a", "b", "abc"), R"(       "a"|"b"   |"a")"},
      {Sprintf("%+q", "é"), R"("\u00e9")"},
      {Sprintf("%#q %#q", "a\"b", "a`b"), "`a\"b` \"a`b\""},
      {Sprintf("%q", Rune{'x'}), "'x'"},
      {Sprintf("%q", Rune{'\''}), R"('\'')"},
      {Sprintf("%q", Rune{'"'}), R"('"')"},
      {Sprintf("%q", Rune{'\n'}), R"('\n')"},
      {Sprintf("%q", Rune{0}), R"('\x00')"},
      {Sprintf("%q", Rune{0xA0}), R"('\u00a0')"},
      {Sprintf("%q", Rune{0xD800}), "'\uFFFD'"},
      {Sprintf("%q", Rune{0x1F600}), "'😀'"},
      {Quote("tab\there"), R"("tab\there")"},
      {QuoteRune(U'é'), "'é'"},
      {QuoteRune(0x110000), "'\uFFFD'"},
  });
}

TEST(Format, Lists) {
  // The verb, its flags and its width apply to each element, not to the list: %3d of {1, 2} pads
  // both numbers to three and puts a blank between them. A verb that does not suit the elements
  // leaves its marker inside the brackets.
  expectAll({
      {Sprintf("%v", Strings{"a", "b", "c"}), "[a b c]"},
      {Sprintf("%q", Strings{"a", "b c"}), R"(["a" "b c"])"},
      {Sprintf("%d", std::vector<int>{1, 2}), "[1 2]"},
      {Sprintf("%3d", std::vector<int>{1, 2}), "[  1   2]"},
      {Sprintf("%v|%q", Strings{}, Strings{}), "[]|[]"},
      {Sprintf("%v", std::vector<std::vector<int>>{{1, 2}, {3}, {}}), "[[1 2] [3] []]"},
      {Sprintf("%v", std::vector<double>{1.5, 1e6}), "[1.5 1e+06]"},
      {Sprintf("%v", std::vector<Duration>{1s, 500ms}), "[1s 500ms]"},
      {Sprintf("%d", Strings{"a"}), "[%!d(string=a)]"},
      {Sprintf("no map for %q (have %v; or pass -map FILE)", "ergo",
               Strings{"moonlander", "planck", "voyager"}),
       R"(no map for "ergo" (have [moonlander planck voyager]; or pass -map FILE))"},
  });
}

TEST(Format, Durations) {
  // Below one second the largest fitting unit is used (ns, µs or ms); from one second up come
  // hours, minutes and seconds, with the smaller units kept even at zero, as in 1h0m0s. Trailing
  // zeros of the fraction go. Duration::min() has no positive counterpart in 64 bits, so negating
  // it first would overflow; its text ends in 808 where the maximum ends in 807. %d gives the bare
  // count of nanoseconds.
  expectAll({
      {DurationString(0s), "0s"},
      {DurationString(1ns), "1ns"},
      {DurationString(100ns), "100ns"},
      {DurationString(1us), "1µs"},
      {DurationString(1200ns), "1.2µs"},
      {DurationString(1500us), "1.5ms"},
      {DurationString(999ms), "999ms"},
      {DurationString(1s), "1s"},
      {DurationString(1001ms), "1.001s"},
      {DurationString(1500ms), "1.5s"},
      {DurationString(65s), "1m5s"},
      {DurationString(1h), "1h0m0s"},
      {DurationString(90min), "1h30m0s"},
      {DurationString(26h + 3min + 4005ms), "26h3m4.005s"},
      {DurationString(-2s), "-2s"},
      {DurationString(-1500us), "-1.5ms"},
      {DurationString(Duration::min()), "-2562047h47m16.854775808s"},
      {DurationString(Duration::max()), "2562047h47m16.854775807s"},
      {Sprintf("%v %s %q %6v|", 10s, 10s, 1s, 1s), R"(10s 10s "1s"     1s|)"},
      {Sprintf("%d", 1s), "1000000000"},
      {Sprintf("%t", 1s), "%!t(time.Duration=1000000000)"},
  });
}

TEST(Format, Reals) {
  const double inf = std::numeric_limits<double>::infinity();
  // %v prints the fewest digits that read back as the same double, and turns to an exponent below
  // 0.0001 or from a million up: 999999 stays plain, 1e6 does not. A given precision moves that
  // upper limit, so %.3g of 1234.5678 is 1.23e+03. 2.675 gives 2.67 because the nearest double
  // lies just under it, and exact halves go to the even digit: 2.5 to 2, 3.5 to 4. Infinities are
  // padded with blanks even when zeros are asked for.
  expectAll({
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v %v", 1e20, 1e21), "1e+20 1e+21"},
      {Sprintf("%v %v %v", 0.1, 0.0001, 0.00001), "0.1 0.0001 1e-05"},
      {Sprintf("%v %v %v %v", 100.0, 2.5, 0.0, -0.0), "100 2.5 0 -0"},
      {Sprintf("%v %v", 0.1 + 0.2, 5e-324), "0.30000000000000004 5e-324"},
      {Sprintf("%v", 1e100), "1e+100"},
      {Sprintf("%g %g %g", 1e6, 0.000123, 999999.0), "1e+06 0.000123 999999"},
      {Sprintf("%.3g %.3g %.3g %.3g", 1234.5678, 2.5, 100.0, 100000.0), "1.23e+03 2.5 100 1e+05"},
      {Sprintf("%f %.2f %.0f %.0f %.0f", 3.14159, 2.675, 2.5, 3.5, 0.5), "3.141590 2.67 2 4 0"},
      {Sprintf("%4.1f|%-6.1f|%08.3f|%+.1f|% .1f", 3.14159, 2.0, -3.14159, 2.0, 2.0),
       " 3.1|2.0   |-003.142|+2.0| 2.0"},
      {Sprintf("%e %.2e %E", 123456.0, 0.0, 1e-7), "1.234560e+05 0.00e+00 1.000000E-07"},
      {Sprintf("%#g %#.3g %#.0f", 1.0, 1.0, 1.0), "1.00000 1.00 1."},
      {Sprintf("%v %v %v", inf, -inf, std::nan("")), "+Inf -Inf NaN"},
      {Sprintf("%f|%5.1f|%05.1f|%+f", inf, std::nan(""), -inf, std::nan("")), "+Inf|  NaN| -Inf|+NaN"},
      {Sprintf("%v", 2.5f), "2.5"},
      {Sprintf("rule %q: plays for %g seconds: want 0 to a day", "r", 86400.5),
       R"(rule "r": plays for 86400.5 seconds: want 0 to a day)"},
      {FormatFloatG(12000), "12000"},
      {FormatFloatG(-1e-7), "-1e-07"},
  });
}

TEST(Format, MarkersForWrongUses) {
  const Error boom("boom");
  const Error* none = nullptr;
  // A wrong use does not fail; the text carries a marker with the verb, the argument's type and
  // its value. Width still applies to the value inside, as in "int=    3". The verb is read as a
  // whole rune, so %é is named intact, and a list left over counts as one extra argument.
  expectAll({
      {Sprintf("%%"), "%"},
      {Sprintf("ambient speed %d%%: want 25 to 400", 10), "ambient speed 10%: want 25 to 400"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d and %s", 1), "1 and %!s(MISSING)"},
      {Sprintf("x", 1, "a"), "x%!(EXTRA int=1, string=a)"},
      {Sprintf("x", nullptr), "x%!(EXTRA <nil>)"},
      {Sprintf("%d", 1, Strings{"a"}), "1%!(EXTRA []string=[a])"},
      {Sprintf("50%"), "50%!(NOVERB)"},
      {Sprintf("%-5"), "%!(NOVERB)"},
      {Sprintf("%z %é", 3, 4), "%!z(int=3) %!é(int=4)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s", 5), "%!s(int=5)"},
      {Sprintf("%d", 2.5), "%!d(float64=2.5)"},
      {Sprintf("%d", true), "%!d(bool=true)"},
      {Sprintf("%c", "x"), "%!c(string=x)"},
      {Sprintf("%5z|", 3), "%!z(int=    3)|"},
      {Sprintf("%v %s", nullptr, nullptr), "<nil> %!s(<nil>)"},
      {Sprintf("%v %v %s %q", none, boom, boom, boom), R"(<nil> boom boom "boom")"},
      {Sprintf("%w", boom), "%!w(*errors.errorString=&{boom})"},  // only Errorf wraps
  });
}

TEST(Format, ErrorfWrapsTheFirstErrorPrintedByW) {
  const Error missing = Error::Sentinel("file does not exist");
  const Error other = Error::Sentinel("other");

  const Error wrapped = Errorf("open %s: %w", "map.txt", missing);
  EXPECT_EQ(wrapped.Message(), "open map.txt: file does not exist");
  EXPECT_TRUE(wrapped.Is(missing));
  EXPECT_FALSE(wrapped.Is(other));
  // Stops the test here on null, since the next line dereferences the result.
  ASSERT_NE(wrapped.Unwrap(), nullptr);
  EXPECT_EQ(wrapped.Unwrap()->Message(), "file does not exist");

  const Error twice = Errorf("loading: %w", wrapped);
  EXPECT_EQ(twice.Message(), "loading: open map.txt: file does not exist");
  // The match is found two levels down: twice wraps wrapped, which wraps missing.
  EXPECT_TRUE(twice.Is(missing));

  const Error printed = Errorf("open: %v", missing);  // %v prints but does not wrap
  EXPECT_EQ(printed.Message(), "open: file does not exist");
  EXPECT_FALSE(printed.Is(missing));
  EXPECT_EQ(printed.Unwrap(), nullptr);

  // The verb decides what is wrapped, not the position: other comes first but is printed by %v.
  EXPECT_TRUE(Errorf("%v, then %w", other, missing).Is(missing));
  EXPECT_TRUE(Errorf("%w and %w", missing, other).Is(missing));

  const Error* none = nullptr;
  // Neither argument is an error that could be wrapped, so both leave markers and the result has
  // no cause.
  const Error not_errors = Errorf("%w %w", "text", none);
  EXPECT_EQ(not_errors.Message(), "%!w(string=text) %!w(<nil>)");
  EXPECT_EQ(not_errors.Unwrap(), nullptr);

  // The text is still read as a format when no arguments follow, so a literal percent sign must be
  // doubled.
  EXPECT_EQ(Errorf("100%% sure").Message(), "100% sure");
}

}  // namespace
}  // namespace glintry
