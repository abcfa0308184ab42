// Tests of the Unicode text helpers: decoding, properties, trimming, splitting and case.
#include "base/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

namespace glintry::text {
namespace {

struct DecodeCase {
  std::string in;
  char32_t rune;
  size_t size;
};

TEST(Unicode, DecodeRuneFollowsStrictUTF8) {
  const DecodeCase cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA4", U'ä', 2},
      {"\xE2\x82\xAC", U'€', 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},  // a real replacement character
      {"\x80", 0xFFFD, 1},          // lone continuation byte
      {"\xC0\x80", 0xFFFD, 1},      // overlong NUL
      {"\xC1\xBF", 0xFFFD, 1},      // overlong
      {"\xE0\x80\xAF", 0xFFFD, 1},  // overlong three-byte form
      {"\xF0\x80\x80\xAF", 0xFFFD, 1},
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate U+D800
      {"\xED\xBF\xBF", 0xFFFD, 1},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1},
      {"\xFF", 0xFFFD, 1},
      {"\xC3", 0xFFFD, 1},  // cut short
      {"\xE2\x82", 0xFFFD, 1},
      {"\xE2\x82x", 0xFFFD, 1},  // bad continuation
  };
  for (const auto& c : cases) {
    size_t size = 0;
    EXPECT_EQ(DecodeRune(c.in, 0, size), c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(size, c.size) << testing::PrintToString(c.in);
  }
  size_t size = 0;
  EXPECT_EQ(DecodeRune("x\xC3\xA4", 1, size), U'ä');
  EXPECT_EQ(size, 2u);
}

TEST(Unicode, AppendRuneRoundTripsAndReplacesInvalid) {
  for (char32_t r : {char32_t(0), char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
                     char32_t(0xFFFF), char32_t(0x10000), char32_t(0x10FFFF)}) {
    std::string s;
    AppendRune(s, r);
    size_t size = 0;
    EXPECT_EQ(DecodeRune(s, 0, size), r);
    EXPECT_EQ(size, s.size());
  }
  for (char32_t r : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), char32_t(0xFFFFFFFF)}) {
    std::string s;
    AppendRune(s, r);
    EXPECT_EQ(s, "\xEF\xBF\xBD");
  }
}

// Each invalid byte counts as one code point and is mended to U+FFFD, as the JSON writer writes it.
TEST(Unicode, ValidityCountingAndMending) {
  struct Case {
    std::string in;
    bool valid;
    size_t runes;
    std::string mended;
  };
  const Case cases[] = {
      {"", true, 0, ""},
      {"abc", true, 3, "abc"},
      {"straße", true, 6, "straße"},
      {"\xEF\xBF\xBD", true, 1, "\xEF\xBF\xBD"},
      {"a\xFFz", false, 3, "a\uFFFDz"},
      {"\xE2\x82", false, 2, "\uFFFD\uFFFD"},  // each byte of a cut sequence counts
      {"\xED\xA0\x80", false, 3, "\uFFFD\uFFFD\uFFFD"},
      {"日本語", true, 3, "日本語"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUTF8(c.in), c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(RuneCount(c.in), c.runes) << testing::PrintToString(c.in);
    EXPECT_EQ(ToValidUTF8(c.in), c.mended) << testing::PrintToString(c.in);
  }
}

TEST(Unicode, Properties) {
  struct Case {
    char32_t r;
    bool space, letter, digit, print;
  };
  const Case cases[] = {
      {U' ', true, false, false, true},       {U'\t', true, false, false, false},
      {U'\n', true, false, false, false},     {0x85, true, false, false, false},  // next line
      {0xA0, true, false, false, false},     // no-break space: white space, not printable
      {0x3000, true, false, false, false},   // ideographic space
      {0x2028, true, false, false, false},   // line separator
      {0x200B, false, false, false, false},  // zero width space is no white space
      {U'a', false, true, false, true},       {U'Ä', false, true, false, true},
      {U'ʰ', false, true, false, true},  // modifier letter
      {U'中', false, true, false, true},      {U'7', false, false, true, true},
      {0x0663, false, false, true, true},   // Arabic-Indic three
      {U'²', false, false, false, true},    // No, not Nd
      {U'Ⅻ', false, false, false, true},    // Nl
      {0x0301, false, false, false, true},  // combining acute
      {U'!', false, false, false, true},      {U'€', false, false, false, true},
      {0x00AD, false, false, false, false},  // soft hyphen, Cf
      {0xE000, false, false, false, false},  // private use
      {0x0378, false, false, false, false},  // unassigned
      {0x110000, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSpace(c.r), c.space) << std::hex << uint32_t(c.r);
    EXPECT_EQ(IsLetter(c.r), c.letter) << std::hex << uint32_t(c.r);
    EXPECT_EQ(IsDigit(c.r), c.digit) << std::hex << uint32_t(c.r);
    EXPECT_EQ(IsPrint(c.r), c.print) << std::hex << uint32_t(c.r);
  }
}

// ASCII is answered without ICU; those answers must be ICU's own.
TEST(Unicode, AsciiAnswersAreICUs) {
  for (char32_t r = 0; r < 0x80; ++r) {
    const auto c = static_cast<UChar32>(r);
    EXPECT_EQ(IsSpace(r), static_cast<bool>(u_isUWhiteSpace(c))) << uint32_t(r);
    EXPECT_EQ(IsLetter(r), static_cast<bool>(u_isalpha(c))) << uint32_t(r);
    EXPECT_EQ(IsDigit(r), static_cast<bool>(u_isdigit(c))) << uint32_t(r);
    EXPECT_EQ(IsPrint(r), r == U' ' || static_cast<bool>(u_isgraph(c))) << uint32_t(r);
    std::string one;
    AppendRune(one, r);
    std::string lower, folded;
    AppendRune(lower, static_cast<char32_t>(u_tolower(c)));
    AppendRune(folded, static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    EXPECT_EQ(ToLower(one), lower) << uint32_t(r);
    EXPECT_EQ(FoldCase(one), folded) << uint32_t(r);
  }
}

TEST(Unicode, TrimSpace) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"\t a b \r\n", "a b"},
      {"\u00A0x\u00A0", "x"},
      {"\u3000日本\u3000", "日本"},
      {"\u200Bx", "\u200Bx"},  // not white space
      {"\xFF x \xFF", "\xFF x \xFF"},
      {" \xC3 ", "\xC3"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Unicode, Fields) {
  struct Case {
    std::string in;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a", {"a"}},
      {"  a\tb  c ", {"a", "b", "c"}},
      {"1\u00A02\u30003\v4\f5", {"1", "2", "3", "4", "5"}},
      {"x\u2003\u2003y", {"x", "y"}},
      {"a|b -", {"a|b", "-"}},
      {"\xFF \xE2\x82", {"\xFF", "\xE2\x82"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Unicode, LowerAndFold) {
  struct Case {
    std::string in, lower, fold;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz", "abc xyz"},
      {"ÄÖÜ", "äöü", "äöü"},
      {"ΣΟΦΟΣ", "σοφοσ", "σοφοσ"},  // simple mapping: no final sigma
      {"ς", "ς", "σ"},              // final sigma folds to sigma
      {"\u212A", "k", "k"},         // Kelvin sign
      {"\u2126", "ω", "ω"},         // Ohm sign
      {"ß", "ß", "ß"},              // simple folding keeps ß
      {"\u1E9E", "ß", "ß"},         // capital sharp s
      {"\u0130", "i", "\u0130"},    // dotted capital I: lower is i, simple fold keeps it
      {"Moon Lander", "moon lander", "moon lander"},
      {"a\xFFZ", "a\uFFFDz", "a\uFFFDz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
    EXPECT_EQ(FoldCase(c.in), c.fold) << c.in;
  }
}

TEST(Unicode, EqualFold) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},         {"Go", "GO", true},           {"k", "\u212A", true},
      {"K", "\u212A", true},  {"äöü", "ÄÖÜ", true},         {"σ", "ς", true},
      {"Σ", "ς", true},       {"straße", "STRASSE", false}, {"straße", "STRAẞE", true},
      {"abc", "abcd", false}, {"abcd", "abc", false},       {"i", "\u0130", false},
      {"a", "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << c.b << " vs " << c.a;
  }
}

// Both forms drop C0 and C1 controls, DEL and invalid bytes; only Safe keeps tabs and line feeds.
TEST(Unicode, SafeAndSafeLine) {
  struct Case {
    std::string in, safe, line;
  };
  const Case cases[] = {
      {"plain € text", "plain € text", "plain € text"},
      {"a\tb\nc", "a\tb\nc", "abc"},
      {"\x1b]0;title\x07\x1b[2J\r\x7f", "]0;title[2J", "]0;title[2J"},
      {"c1 \xc2\x9b"
       "31m \xc2\x85next",
       "c1 31m next", "c1 31m next"},  // CSI and NEL
      {"bad \x9b byte \xff", "bad  byte ", "bad  byte "},
      {std::string("nul\0x", 5), "nulx", "nulx"},
      {"\u2028 stays", "\u2028 stays", "\u2028 stays"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Safe(c.in), c.safe) << c.in;
    EXPECT_EQ(SafeLine(c.in), c.line) << c.in;
  }
}

}  // namespace
}  // namespace glintry::text
