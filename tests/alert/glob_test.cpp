// Tests of the path-style wildcard matcher.
#include "alert/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace glintry::alert {
namespace {

// Checks that a pattern must cover the whole name, that a malformed pattern is an error and not a
// mere mismatch, and that many stars stay cheap. Glob returns either a verdict or an error, so the
// tests look at which one they got before they read it. Stars and question marks stop at a slash,
// while a class in brackets may match one.
TEST(Glob, MatchesWholeNames) {
  struct Case {
    std::string pattern, name;
    bool want;
  };
  // In "*[^z][^z]*b" against "aa/b" the first star has to take exactly one "a": the classes then
  // take "a" and "/", the second star nothing, and "b" is left. If it took none, the second star
  // would stand before the slash and could not cross it. A stray byte such as \xff matches itself
  // outside a class, but inside one it makes the pattern malformed.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "mains", false},
      {"main", "Main", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything-goes", true},
      {"*", "a/b", false},
      {"release/*", "release/1.2", true},
      {"release/*", "release/", true},
      {"release/*", "release/1.2/fix", false},
      {"release/*/*", "release/1.2/fix", true},
      {"*/*", "a/b", true},
      {"*/fix", "release/fix", true},
      {"feature-?", "feature-a", true},
      {"feature-?", "feature-", false},
      {"feature-?", "feature-ab", false},
      {"a?b", "a/b", false},
      {"??", "é中", true},  // a question mark takes a character, not a byte
      {"?", "é", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*b*c", "axbxbxc", true},
      {"a**b", "ab", true},
      {"*x", "xxxx", true},
      {"a*", "a/b", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[^a-c]", "d", true},
      {"[^a-c]", "b", false},
      {"[!a]", "!", true},  // "!" is no negation here
      {"[!a]", "b", false},
      {"[a-cx-z]", "y", true},
      {"[/]", "/", true},  // a class may match the separator
      {"[^a]", "/", true},
      {"[é-ê]", "ê", true},
      {"[\\]]", "]", true},
      {"[\\-]", "-", true},
      {"[a\\-z]", "-", true},
      {"[a\\-z]", "b", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?x", "?x", true},
      {"\\[", "[", true},
      {"\\a", "a", true},
      {"a]", "a]", true},  // a lone closing bracket is literal
      {"v[0-9].[0-9]", "v1.2", true},
      {"v[0-9].[0-9]", "v1.x", false},
      {"*[^z][^z]*b", "aa/b", true},  // the star must give back what a later class needs
      {"*.*", "a.b.c", true},
      {"x\xff*", "x\xffyz", true},
  };
  for (const auto& c : cases) {
    auto got = Glob(c.pattern, c.name);
    // Stops here on an error, as there would be no verdict to read below.
    ASSERT_TRUE(got.has_value()) << c.pattern << " " << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(Glob, RefusesMalformedPatternsWhateverTheName) {
  // Classes that are empty, unclosed or have a dash without both ends, and backslashes with
  // nothing after them.
  const std::string patterns[] = {
      "[",   "[a", "[a-", "[a-b", "[^",  "[]",    "[^]",    "[]a]", "[-a]",    "[a-]",
      "x\\", "\\", "[\\", "[a\\", "a*[", "[a-\\", "[\xff]", "*[x",  "[a-b-c]",
  };
  const std::string names[] = {"", "[", "a", "x", "zzz", "[a-"};
  for (const auto& p : patterns) {
    // Crossing patterns with names shows that the error does not depend on how far matching gets:
    // "x\" is refused for "zzz" too, though the first character already differs.
    for (const auto& n : names) {
      auto got = Glob(p, n);
      ASSERT_FALSE(got.has_value()) << "pattern " << p << " name " << n;
      EXPECT_TRUE(got.error().Is(ErrBadPattern()));
      EXPECT_EQ(got.error().Message(), "syntax error in pattern");
    }
  }
}

TEST(Glob, LongNamesStayLinear) {
  // A pattern that makes a backtracking matcher try every split.
  std::string pattern, name(4000, 'a');
  // Thirty stars over 4000 equal letters can be split in an astronomical number of ways, and the
  // missing "b" would make a backtracking matcher go through them before it gave up.
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  auto got = Glob(pattern, name);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(*got);
  // One "b" at the end of the name turns the same pattern into a match, so the refusal above is
  // not a cut-off for long input.
  EXPECT_TRUE(*Glob(pattern, name + "b"));
}

}  // namespace
}  // namespace glintry::alert
