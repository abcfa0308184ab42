// Number, boolean and duration readers.
#include "base/strconv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace glintry {
namespace {

using namespace std::chrono_literals;

// Feeds text to the boolean, integer and duration readers and checks the value or the exact error,
// which quotes the input. In the integer and duration tables an empty error column means the text
// must parse to the wanted value; otherwise only the message is compared.
TEST(Strconv, Bool) {
  for (auto s : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ParseBool(s).value()) << s;
  for (auto s : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(ParseBool(s).value()) << s;
  EXPECT_EQ(ParseBool("yes").error().Message(), "parsing \"yes\": invalid syntax");
  // Checks the result itself, not a parsed value: empty text is an error and does not read as
  // false.
  EXPECT_FALSE(ParseBool(""));
}

TEST(Strconv, Int) {
  struct Case {
    std::string s;
    int base;
    int64_t want;
    std::string error;
  };
  // Base 0 takes the base from the prefix, so 017 is 1 * 8 + 7 = 15. Underscores pass only there
  // and only between digits. One past the largest int64_t is out of range, not a syntax error.
  const Case cases[] = {
      {"42", 10, 42, ""},
      {"+7", 10, 7, ""},
      {"-9223372036854775808", 10, std::numeric_limits<int64_t>::min(), ""},
      {"9223372036854775807", 10, std::numeric_limits<int64_t>::max(), ""},
      {"9223372036854775808", 10, 0, "parsing \"9223372036854775808\": value out of range"},
      {"0x1F", 0, 31, ""},
      {"0o17", 0, 15, ""},
      {"017", 0, 15, ""},
      {"0b101", 0, 5, ""},
      {"1_000", 0, 1000, ""},
      {"0", 0, 0, ""},
      {"1_000", 10, 0, "parsing \"1_000\": invalid syntax"},
      {"_1", 0, 0, "parsing \"_1\": invalid syntax"},
      {"1__0", 0, 0, "parsing \"1__0\": invalid syntax"},
      {"", 10, 0, "parsing \"\": invalid syntax"},
      {"-", 10, 0, "parsing \"-\": invalid syntax"},
      {"12a", 10, 0, "parsing \"12a\": invalid syntax"},
      {"1.5", 10, 0, "parsing \"1.5\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.s, c.base);
    if (c.error.empty()) {
      // The message after << is built only when the check fails, so error() is not called on a
      // good result.
      ASSERT_TRUE(got) << c.s << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.s;
    } else {
      ASSERT_FALSE(got) << c.s;
      EXPECT_EQ(got.error().Message(), c.error) << c.s;
    }
  }
}

TEST(Strconv, Duration) {
  struct Case {
    std::string s;
    Duration want;
    std::string error;
  };
  // 2562047h is the last whole hour that fits 64-bit nanoseconds; 3000000h does not, and is
  // reported as invalid rather than out of range. A bare 0 needs no unit, but 5 does. Fractions
  // are cut, not rounded: 0.787194645497777766h is 2833900723791.99 ns and gives ...791.
  const Case cases[] = {
      {"0", 0s, ""},
      {"-0", 0s, ""},
      {"5s", 5s, ""},
      {"25m", 25min, ""},
      {"1.001s", 1001ms, ""},
      {"1.5h", 90min, ""},
      {"2h45m", 165min, ""},
      {"300ms", 300ms, ""},
      {"-1.5s", -1500ms, ""},
      {"1us", 1us, ""},
      {"1µs", 1us, ""},
      {".5s", 500ms, ""},
      {"5.s", 5s, ""},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns, ""},
      {"2562047h", 2562047h, ""},
      // Fractions are exact: reals would give 26ns and 2833900723792ns here.
      {"0.00000000000750h", 27ns, ""},
      {"0.787194645497777766h", 2833900723791ns, ""},
      {"", 0s, "invalid duration \"\""},
      {"5", 0s, "missing unit in duration \"5\""},
      {"5x", 0s, "unknown unit \"x\" in duration \"5x\""},
      {"s", 0s, "invalid duration \"s\""},
      {".s", 0s, "invalid duration \".s\""},
      {"3000000h", 0s, "invalid duration \"3000000h\""},
      {"99999999999999999999s", 0s, "invalid duration \"99999999999999999999s\""},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.s);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.s << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.s;
    } else {
      ASSERT_FALSE(got) << c.s;
      EXPECT_EQ(got.error().Message(), c.error) << c.s;
    }
  }
}

}  // namespace
}  // namespace glintry
