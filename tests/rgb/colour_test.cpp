// Tests of the colour text form.
#include "rgb/colour.h"

#include <gtest/gtest.h>

#include <string>

namespace glintry::rgb {
namespace {

// Each channel is two hex digits: 3B is 3 * 16 + 11 = 59. The last case mixes both cases within
// one colour.
TEST(Colour, ParsesHexInEitherCase) {
  struct Case {
    std::string in;
    Colour want;
  };
  const Case cases[] = {
      {"#FF3B30", {255, 59, 48}},   {"#ff3b30", {255, 59, 48}}, {"#000000", {0, 0, 0}},
      {"#ffFFff", {255, 255, 255}}, {"#0a0B0c", {10, 11, 12}},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// The message quotes the input unchanged, blanks included. "#-F3B30" has the right length, so the
// digits themselves must be checked: a number parser that takes a sign would accept "-F".
TEST(Colour, RefusesEverythingElse) {
  struct Case {
    std::string in, message;
  };
  const Case cases[] = {
      {"FF3B30", R"(colour "FF3B30": want #rrggbb)"},
      {"#F3B", R"(colour "#F3B": want #rrggbb)"},
      {"#FF3B30AA", R"(colour "#FF3B30AA": want #rrggbb)"},
      {" #FF3B30", R"(colour " #FF3B30": want #rrggbb)"},
      {"#FF3B30 ", R"(colour "#FF3B30 ": want #rrggbb)"},
      {"#FF3G30", R"(colour "#FF3G30": want #rrggbb)"},
      {"#-F3B30", R"(colour "#-F3B30": want #rrggbb)"},
      {"", R"(colour "": want #rrggbb)"},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

TEST(Colour, StringIsLowerCaseHex) {
  // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ((Colour{255, 59, 48}).String(), "#ff3b30");
  EXPECT_EQ(Colour{}.String(), "#000000");
}

}  // namespace
}  // namespace glintry::rgb
