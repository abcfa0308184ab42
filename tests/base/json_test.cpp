// The JSON reader and writer driven by field tables.
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace glintry {
namespace {

// Runs the JSON codec through tables of cases: reading into records, parsing to values, parsing
// prefixes, items and member texts, and writing back. Inner and Outer give the codec one record
// nested in another, and their JsonFields overloads tell it which key belongs to which member. The
// tests that fill a record read a text over an Outer, often one from defaults(), then check single
// fields, the error message or the text written back. The write tests compare exact output or read
// it in again. No state is shared between tests, so each can run alone.
struct Inner {
  int64_t Gain = 0;
  std::string Colour;
  friend bool operator==(const Inner&, const Inner&) = default;
};
// The argument carries only a type, so no Inner has to exist to ask for its fields. Because Inner
// is a template argument of the tag, argument-dependent lookup can find this overload in the
// unnamed namespace.
constexpr auto JsonFields(std::type_identity<Inner>) {
  return std::tuple{json::F("gain", &Inner::Gain), json::F("colour", &Inner::Colour)};
}

struct Outer {
  int64_t Version = 0;
  std::string Theme;
  bool On = false;
  double Level = 0;
  // Eight bits wide so that range checks show: 255 fits, while 256 and -1 must be refused rather
  // than wrapped.
  uint8_t Small = 0;
  Inner Block;
  std::vector<std::string> Words;
  // Has three states that the written form keeps apart: unset is null, set but empty is [], and
  // otherwise the list itself.
  std::optional<std::vector<int64_t>> Reserve;
  // Object keys are text in JSON, so they are converted to whole numbers on reading. The map sorts
  // 9 before 10, but the writer puts "10" before "9" because it orders keys as text.
  std::map<int64_t, std::string> Keys;
  std::map<std::string, int> Named;
  std::optional<int64_t> Maybe;
  std::string Hide;
  std::vector<Inner> Blocks;
  // Holds JSON text rather than a decoded value, so numbers such as 2.50 keep their spelling.
  // Spacing is not kept.
  json::Raw Extra;
  // Compares member by member, so a field added to the struct joins the round-trip check by
  // itself, and fails there if it is set but missing from JsonFields.
  friend bool operator==(const Outer&, const Outer&) = default;
};
constexpr auto JsonFields(std::type_identity<Outer>) {
  using O = Outer;
  // The order here is the order of the written keys, which the exact texts in FileForm depend on.
  // Fields without kOmitEmpty are written even when zero or unset; the others vanish when empty.
  return std::tuple{json::F("version", &O::Version),
                    json::F("theme", &O::Theme),
                    json::F("on", &O::On),
                    json::F("level", &O::Level),
                    json::F("small", &O::Small),
                    json::F("block", &O::Block),
                    json::F("words", &O::Words),
                    json::F("reserve", &O::Reserve),
                    json::F("keys", &O::Keys, json::kOmitEmpty),
                    json::F("named", &O::Named, json::kOmitEmpty),
                    json::F("maybe", &O::Maybe, json::kOmitEmpty),
                    json::F("hide", &O::Hide, json::kOmitEmpty),
                    json::F("blocks", &O::Blocks, json::kOmitEmpty),
                    json::F("extra", &O::Extra, json::kOmitEmpty)};
}

// Most values differ from the zero value, so a test can tell a field that was left alone from one
// that was reset. A theme of "dark" after a read means that the key never matched.
Outer defaults() {
  Outer o;
  o.Version = 1;
  o.Theme = "dark";
  o.Level = 0.5;
  o.Block = {3, "#ffffff"};
  o.Words = {"a", "b"};
  return o;
}

TEST(JsonRead, FillsOverDefaults) {
  struct Case {
    std::string name, input;
    // Names only the changes a case expects. It runs on a second, fresh defaults(), so every field
    // it does not touch is checked for having kept its value.
    std::function<void(Outer&)> want;  // applied to the defaults
  };
  const Case cases[] = {
      {"empty object keeps everything", "{}", [](Outer&) {}},
      {"null at the top keeps everything", "null", [](Outer&) {}},
      {"nested records merge key by key", R"({"block": {"gain": 2}})", [](Outer& o) { o.Block.Gain = 2; }},
      {"keys match without regard to case", R"({"THEME": "light"})", [](Outer& o) { o.Theme = "light"; }},
      {"an exact match wins over a case-free one", R"({"theme": "a", "Theme": "b", "theme": "c"})",
       [](Outer& o) { o.Theme = "c"; }},
      {"unknown keys are ignored", R"({"colour": 1, "x": {"y": [1, 2]}})", [](Outer&) {}},
      {"null leaves scalars and records", R"({"theme": null, "on": null, "level": null, "block": null})",
       [](Outer&) {}},
      {"null empties a list", R"({"words": null})", [](Outer& o) { o.Words.clear(); }},
      {"a list replaces the old one whole", R"({"words": ["z"]})", [](Outer& o) { o.Words = {"z"}; }},
      {"list elements start from zero values", R"({"blocks": [{"gain": 7}]})",
       [](Outer& o) {
         // Colour is expected empty, not "#ffffff": a new element takes nothing from the defaults
         // of Block.
         o.Blocks = {Inner{7, ""}};
       }},
      {"a missing list is set by []", R"({"reserve": []})", [](Outer& o) { o.Reserve.emplace(); }},
      {"integer table keys", R"({"keys": {"10": "#000000", "+9": "#111111"}})",
       [](Outer& o) {
         // "+9" is read as the number 9, since one leading sign is allowed.
         o.Keys = {{9, "#111111"}, {10, "#000000"}};
       }},
      {"negative table keys read as the numbers they are",
       R"({"keys": {"-1": "#000000", "-9223372036854775808": ""}})",
       [](Outer& o) {
         // The smallest int64_t has no plain literal in C++: the minus would apply to
         // 9223372036854775808, which does not fit the type. Hence numeric_limits.
         o.Keys = {{-1, "#000000"}, {std::numeric_limits<int64_t>::min(), ""}};
       }},
      {"reals and large whole numbers", R"({"level": 1e3, "version": 9223372036854775807})",
       [](Outer& o) {
         o.Level = 1000;
         // This value would not survive a detour through double, which holds whole numbers exactly
         // only up to 2^53, so the digits must be converted straight to an integer.
         o.Version = std::numeric_limits<int64_t>::max();
       }},
      {"optional set and cleared", R"({"maybe": 4})", [](Outer& o) { o.Maybe = 4; }},
      {"raw JSON kept", R"({"extra": {"b": [1, 2.50], "a": "<"}})",
       [](Outer& o) { o.Extra.text = R"({"b":[1,2.50],"a":"\u003c"})"; }},
      {"unicode escapes", R"({"theme": "caf\u00e9 \ud83d\ude00"})", [](Outer& o) { o.Theme = "café 😀"; }},
  };
  for (const auto& c : cases) {
    Outer got = defaults();
    auto st = json::Read(c.input, got);
    ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
    Outer want = defaults();
    c.want(want);
    // Both sides are compared as written JSON, which makes a mismatch readable in the test output.
    // A difference that Write does not show would pass unnoticed.
    EXPECT_EQ(json::Write(got), json::Write(want)) << c.name;
  }
}

TEST(JsonRead, RefusesWrongKindsAndMalformedText) {
  // Built from a count and a character because a "\0" literal would turn into an empty string, its
  // length being taken up to the first NUL.
  const std::string nul(1, '\0');
  struct Case {
    std::string input, message;  // message: "" when only failure matters
  };
  // Conversion errors name the path to the value, as in blocks[1].gain with indexes from 0, while
  // syntax errors carry no path. Syntax is judged first: [1,] is reported for its stray bracket,
  // not for being a list where an object is wanted, and 2000 nested lists are reported for their
  // depth.
  const Case cases[] = {
      {R"({"block": {"gain": "30"}})", "json: block.gain: want a whole number, got text"},
      {R"({"version": 1.5})", "json: version: want a whole number, got number 1.5"},
      {R"({"version": 1e3})", "json: version: want a whole number, got number 1e3"},
      {R"({"version": 1.0})", ""},
      {R"({"version": 9223372036854775808})", "json: version: 9223372036854775808 is out of range"},
      {R"({"small": 256})", "json: small: 256 is out of range"},
      {R"({"small": -1})", ""},
      {R"({"level": 1e400})", ""},
      {R"({"on": 1})", "json: on: want true or false, got number 1"},
      {R"({"words": "a"})", "json: words: want a list, got text"},
      {R"({"words": ["a", 2]})", "json: words[1]: want text, got number 2"},
      {R"({"blocks": [{}, {"gain": true}]})", "json: blocks[1].gain: want a whole number, got true"},
      {R"({"keys": {"x": "#000000"}})", "json: keys.x: key \"x\" is not a whole number"},
      // One sign at most, as strconv reads a whole number.
      {R"({"keys": {"+-5": "#000000"}})", "json: keys.+-5: key \"+-5\" is not a whole number"},
      {R"({"keys": {"--3": "#000000"}})", "json: keys.--3: key \"--3\" is not a whole number"},
      {R"({"keys": {"-+3": "#000000"}})", "json: keys.-+3: key \"-+3\" is not a whole number"},
      {R"({"keys": {"++3": "#000000"}})", "json: keys.++3: key \"++3\" is not a whole number"},
      {R"({"keys": {"+": "#000000"}})", "json: keys.+: key \"+\" is not a whole number"},
      {R"({"keys": {" 3": "#000000"}})", "json: keys. 3: key \" 3\" is not a whole number"},
      {R"({"block": []})", "json: block: want an object, got a list"},
      {"[]", "json: want an object, got a list"},
      {"", ""},
      {"{} {}", "json: invalid character '{' after top-level value"},
      {"{}" + nul, "json: invalid character '\\x00' after top-level value"},
      {R"({"theme": "a"})" + nul + R"({"theme": 5})",
       "json: invalid character '\\x00' after top-level value"},
      {nul + "{}", "json: invalid character '\\x00' looking for beginning of value"},
      {R"({"theme": "a)" + nul + R"("})", "json: invalid character '\\x00' in string literal"},
      {"{\"theme\": \xff}", "json: invalid character '\uFFFD' looking for beginning of value"},
      {"{\"theme\": \"\\ud800\\x\"}", "json: invalid character 'x' in string escape code"},
      {R"({"theme": "\u12"})", "json: invalid character '\"' in \\u hexadecimal character escape"},
      {R"({"level": 1e400})", "json: level: 1e400 is out of range"},
      {R"({"level": -1e400})", "json: level: -1e400 is out of range"},
      {R"({"level": 0.0000001e400})", "json: level: 0.0000001e400 is out of range"},
      {R"({"level": 01})", "json: invalid character '1' after object key:value pair"},
      {R"({"level": 1.})", "json: invalid character '}' after decimal point in numeric literal"},
      {R"({"level": -})", "json: invalid character '}' in numeric literal"},
      {R"({"on": tru})", "json: invalid character '}' in literal true (expecting 'e')"},
      {R"({"on": true,})", "json: invalid character '}' looking for beginning of object key string"},
      {R"([1,])", "json: invalid character ']' looking for beginning of value"},
      {R"({"words": ["a" "b"]})", "json: invalid character '\"' after array element"},
      {R"({"theme" "a"})", "json: invalid character '\"' after object key"},
      {R"({"theme": "a")", "json: unexpected end of JSON input"},
      {R"({"theme": "a)", ""},
      {std::string(2000, '[') + std::string(2000, ']'), "json: nested more than 1000 levels deep"},
  };
  for (const auto& c : cases) {
    Outer got = defaults();
    auto st = json::Read(c.input, got);
    ASSERT_FALSE(st) << c.input;
    // An empty message skips the comparison, so such a case only demands that the read fails. What
    // got holds after a failure is not checked.
    if (!c.message.empty()) {
      EXPECT_EQ(st.error().Message(), c.message) << c.input;
    }
  }
}

TEST(JsonRead, InvalidTextReadsAsReplacementCharacter) {
  const std::string bad = "\uFFFD";
  struct Case {
    std::string input, theme;
  };
  const Case cases[] = {
      {"{\"theme\": \"caf\xe9\"}", "caf" + bad},
      {"{\"theme\": \"\xff\"}", bad},
      {"{\"theme\": \"\xe2\x82!\"}", bad + bad + "!"},
      {"{\"theme\": \"\xed\xa0\x80\"}", bad + bad + bad},
      {"{\"theme\": \"\xf4\x90\x80\x80\"}", bad + bad + bad + bad},
      {R"({"theme": "\ud800"})", bad},
      {R"({"theme": "\udc00x"})", bad + "x"},
      {R"({"theme": "\ud800\u0041"})", bad + "A"},
      {R"({"theme": "\ud800\ud83d\ude00"})", bad + "😀"},
      {R"({"theme": "\uD83D\uDE00\ud800"})", "😀" + bad},
      {R"({"theme": "\ud800\n"})", bad + "\n"},
      {"{\"caf\xe9\": [\"\xff\", \"\\udfff\"], \"theme\": \"kept\"}", "kept"},
      {"{\"th\xffme\": \"not a match\"}", "dark"},
  };
  for (const auto& c : cases) {
    Outer got = defaults();
    auto st = json::Read(c.input, got);
    ASSERT_TRUE(st) << c.input << ": " << st.error().Message();
    EXPECT_EQ(got.Theme, c.theme) << c.input;
    // What was read writes back as valid UTF-8.
    EXPECT_TRUE(text::ValidUTF8(json::Write(got))) << c.input;
  }
}

TEST(JsonRead, RefusingWhatReadsOnlyAsAReplacementKeepsEveryOtherText) {
  // Each of these reads with a U+FFFD in it by default.
  const std::string changed[] = {
      "{\"theme\": \"caf\xe9\"}",     "{\"th\xffme\": 1}",
      R"({"theme": "\ud800"})",       R"({"theme": "\udc00x"})",
      R"({"theme": "\ud800\u0041"})", R"({"a": [{"theme": "\uD83D\uDE00\ud800"}]})",
  };
  // Each text goes through both modes, which shows that the refusal comes from kRefuse alone and
  // not from broken syntax. The bad part may sit in a value, a key or a nested record.
  for (const auto& text : changed) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(json::Parse(text));
    EXPECT_FALSE(json::Parse(text, json::Unreadable::kRefuse));
  }
  struct Case {
    std::string text, want;
  };
  const Case kept[] = {
      {R"("\uD83D\uDE00")", "😀"},
      {R"("\ufffd")", "\uFFFD"},
      {"\"caf\xc3\xa9\"", "café"},
      {R"("a\"\\ud800")", "a\"\\ud800"},  // an escaped backslash, then plain letters
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.text);
    auto v = json::Parse(c.text, json::Unreadable::kRefuse);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(v->text, c.want);
  }
}

TEST(JsonRead, APrefixLeavesWhatFollowsToTheCaller) {
  struct Case {
    std::string text;
    // Zero can stand for refusal because a value takes up at least one character, so a successful
    // end is at least 1.
    size_t end;  // 0: refused
  };
  // The end is an offset from the start of the text, leading white space included and trailing
  // white space not. In the second case two blanks come before a list of eight characters, which
  // gives 10, and the bracket inside the string does not close the list.
  const Case cases[] = {{"{\"a\": 1} ]x", 8}, {" \n[1, \"]\"] {", 10}, {"7 8", 1}, {"{\"a\": ", 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t end = 0;
    auto v = json::ParsePrefix(c.text, end);
    ASSERT_EQ(v.has_value(), c.end != 0);
    if (v) {
      EXPECT_EQ(end, c.end);
    }
  }
}

TEST(JsonRead, ErrorsNeverCarryInvalidBytes) {
  // Each input also has a syntax error, since an invalid byte inside a string would merely be
  // replaced. Messages quote the offending character, so a raw byte copied into one would make the
  // message itself invalid UTF-8.
  const std::string inputs[] = {"\xff",         "{\"a\": \xc3}",         "[1, \"x\"\xfe]",
                                "{\"\xff\" 1}", "{\"a\": \"\xff\x01\"}", "{\"a\": tr\xe9}"};
  for (const auto& input : inputs) {
    auto v = json::Parse(input);
    ASSERT_FALSE(v) << input;
    EXPECT_TRUE(text::ValidUTF8(v.error().Message())) << v.error().Message();
  }
}

TEST(JsonRead, NumbersConvertOnlyWhereAFieldReadsThem) {
  struct Case {
    std::string input;
    double level;
    // Needed because -0.0 == 0.0 holds, so comparing level alone cannot tell "-0" from "0".
    bool negative;  // the sign bit of level
  };
  // Too small is not an error, unlike too large: 0.00000001e-320 is 1e-328, below the smallest
  // double of about 4.94e-324, and reads as 0 with its sign kept. A number under an unknown key or
  // in a raw field is not converted, so 1e400 is harmless there. The default level is 0.5, so a
  // result of 0 shows that the field was set.
  const Case cases[] = {
      {R"({"level": 1e-400})", 0, false},
      {R"({"level": -1e-400})", 0, true},
      {R"({"level": 0.00000001e-320})", 0, false},
      {R"({"level": 1000000000000000000000000000000e-360})", 0, false},
      {R"({"level": 4.9406564584124654e-324})", 4.9406564584124654e-324, false},
      {R"({"level": -0})", 0, true},
      {R"({"level": -0.0e5})", 0, true},
      {R"({"level": 1.7976931348623157e308})", 1.7976931348623157e308, false},
      {R"({"unknown": 1e400, "level": 2, "block": {"other": -1e99999}})", 2, false},
      {R"({"extra": [1e400, -0], "level": 3})", 3, false},
  };
  for (const auto& c : cases) {
    Outer got = defaults();
    auto st = json::Read(c.input, got);
    ASSERT_TRUE(st) << c.input << ": " << st.error().Message();
    EXPECT_EQ(got.Level, c.level) << c.input;
    EXPECT_EQ(std::signbit(got.Level), c.negative) << c.input;
  }
  // Numbers pass through a raw field as they were written.
  Outer got;
  ASSERT_TRUE(json::Read(R"({"extra": [1e400, -0, 1E+2]})", got));
  EXPECT_EQ(got.Extra.text, "[1e400,-0,1E+2]");
  // A whole-number field reads "-0" as zero.
  ASSERT_TRUE(json::Read(R"({"version": -0})", got));
  EXPECT_EQ(got.Version, 0);
}

// Reading an array element by element must see the same elements and fail with the same message as
// reading it whole.
TEST(JsonRead, ItemByItemAgreesWithTheWholeReading) {
  // The last input opens 1003 lists, beyond the 1000 levels allowed, so the two readings must
  // agree on that message as well.
  const std::string inputs[] = {"[]", " [ 1 , \"two\" , {\"three\": [3]} , [] ] \n", "[null, true]",
                                // not arrays
                                "{}", "\"text\"", "7",
                                // malformed
                                "", "[", "[1,", "[1,]", "[1 2]", "[1] x", "[1]]", "{\"a\":", "[\"\\x\"]",
                                "[[[" + std::string(1000, '[')};
  for (const auto& input : inputs) {
    auto whole = json::Parse(input);
    std::vector<std::string> seen;
    // Each item is turned into text inside the callback, so nothing refers to v after the callback
    // returns.
    auto items = json::ParseItems(input, [&](const json::Value& v) -> Status {
      json::Writer w;
      json::Encode(w, v);
      seen.push_back(w.Take());
      return {};
    });
    ASSERT_EQ(items.has_value(), whole.has_value()) << input;
    // For a failing input only the messages are compared, because items ahead of the error may
    // already have been handed over.
    if (!whole) {
      EXPECT_EQ(items.error().Message(), whole.error().Message()) << input;
      continue;
    }
    const bool array = whole->type == json::Value::Type::kArray;
    // Success carries a bool that tells whether the text was an array. For {} or 7 the call
    // succeeds with false.
    EXPECT_EQ(*items, array) << input;
    std::vector<std::string> want;
    // A value that is not an array gives an empty want, so the comparison below also proves that
    // the callback was not called for it.
    for (const auto& v : array ? whole->items : std::vector<json::Value>{}) {
      json::Writer w;
      json::Encode(w, v);
      want.push_back(w.Take());
    }
    EXPECT_EQ(seen, want) << input;
  }
}

TEST(JsonRead, ItemByItemStopsAtTheFirstRefusal) {
  int seen = 0;
  auto st = json::ParseItems("[1, 2, 3, 4]", [&](const json::Value& v) -> Status {
    ++seen;
    // A number's text is its spelling in the input. The returned error ends the reading and
    // reaches the caller unchanged, without a "json: " prefix, so 3 and 4 are never handed over.
    if (v.text == "2") return Fail(Error("two is enough"));
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "two is enough");
  EXPECT_EQ(seen, 2);
}

TEST(JsonRead, MemberTextsAreTheValuesAsWritten) {
  struct Case {
    const char* text;
    // A string_view owns nothing, so the text that the results point into must outlive them; here
    // that is a string literal.
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      // Numbers and escapes stay as written, white space around a value is not part of it.
      {R"({"id" : 1.50e1 ,"b":-0, "c":"a\u0041 \"b\""})", {"1.50e1", "-0", R"("a\u0041 \"b\"")"}},
      // A nested value is one member's text, inner white space and all; repeated keys each count.
      {R"({"a":{ "x" : [1, 2] },"a":null,"t":true})", {R"({ "x" : [1, 2] })", "null", "true"}},
      {"{}", {}},
      // Only an object has members.
      {"[1,2]", {}},
      {R"("text")", {}},
  };
  for (const auto& c : cases) {
    // Starts with a stale entry to show that Parse replaces the contents of the vector, even where
    // there are no members to report.
    std::vector<std::string_view> got{"left over"};
    auto v = json::Parse(c.text, got);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(got, c.want) << c.text;
    // The texts run parallel to the parsed members, one for each, so a caller can pair them by
    // index.
    if (v->type == json::Value::Type::kObject) {
      EXPECT_EQ(got.size(), v->members.size()) << c.text;
    }
  }
  // Member "a" is complete before the error at "b", yet its text must not be left behind: a failed
  // parse gives an empty list.
  std::vector<std::string_view> got;
  EXPECT_FALSE(json::Parse(R"({"a":1,"b":})", got));
  EXPECT_TRUE(got.empty());
}

TEST(JsonWrite, FileForm) {
  Outer o = defaults();
  o.Level = 12000;
  o.Keys = {{9, "#00ff00"}, {10, "#ff0000"}};
  o.Theme = "<b>&";
  // Named, Maybe, Hide, Blocks and Extra are empty and leave no key, while the unset Reserve still
  // appears as null. The markup characters in the theme come out as escapes.
  EXPECT_EQ(json::Write(o, true),
            "{\n"
            "  \"version\": 1,\n"
            "  \"theme\": \"\\u003cb\\u003e\\u0026\",\n"
            "  \"on\": false,\n"
            "  \"level\": 12000,\n"
            "  \"small\": 0,\n"
            "  \"block\": {\n"
            "    \"gain\": 3,\n"
            "    \"colour\": \"#ffffff\"\n"
            "  },\n"
            "  \"words\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"reserve\": null,\n"
            "  \"keys\": {\n"
            "    \"10\": \"#ff0000\",\n"
            "    \"9\": \"#00ff00\"\n"
            "  }\n"
            "}");
  o = Outer{};
  // Sets an empty list, which must be written as [] and not as the null seen above.
  o.Reserve.emplace();
  EXPECT_EQ(json::Write(o),
            R"({"version":0,"theme":"","on":false,"level":0,"small":0,"block":{"gain":0,"colour":""},)"
            R"("words":[],"reserve":[]})");
}

TEST(JsonWrite, NumbersAndTexts) {
  struct Case {
    double v;
    std::string want;
  };
  // Digits are the fewest that read back as the same double, padded with zeros:
  // 12345678901234567168 becomes 12345678901234567000. An exponent appears from 1e21 upward and
  // below 1e-6, so 0.000001 stays plain and 1e-7 does not. 999999999999999999999 is already 1e21
  // as a double, and 9007199254740993, which is 2^53 + 1, is rounded to ...992 before it is
  // formatted. JSON has no NaN, so it becomes null.
  const Case reals[] = {{0, "0"},
                        {1.5, "1.5"},
                        {6, "6"},
                        {12000, "12000"},
                        {0.1, "0.1"},
                        {-2.25, "-2.25"},
                        {1e20, "100000000000000000000"},
                        {1e16, "10000000000000000"},
                        {12345678901234567168.0, "12345678901234567000"},
                        {123456789012345678901.0, "123456789012345680000"},
                        {9007199254740993.0, "9007199254740992"},
                        {1e15 + 0.5, "1000000000000000.5"},
                        {999999999999999999999.0, "1e+21"},
                        {-12345678901234567168.0, "-12345678901234567000"},
                        {-0.0, "-0"},
                        {2.5e-6, "0.0000025"},
                        {123456.789, "123456.789"},
                        {5e-324, "5e-324"},
                        {1.7976931348623157e308, "1.7976931348623157e+308"},
                        {-1.5e-10, "-1.5e-10"},
                        {1e21, "1e+21"},
                        {1e-7, "1e-7"},
                        {0.000001, "0.000001"},
                        {1.0 / 3, "0.3333333333333333"},
                        {NAN, "null"}};
  for (const auto& c : reals) EXPECT_EQ(json::FormatFloat(c.v), c.want) << c.v;

  struct Text {
    std::string in, want;
  };
  const Text texts[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"a\nb\tc\rd\x01", R"("a\nb\tc\rd\u0001")"},
      {"<>&", R"("\u003c\u003e\u0026")"},
      {"bad \xff byte", R"("bad \ufffd byte")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"é😀", "\"é😀\""},
  };
  for (const auto& c : texts) {
    EXPECT_EQ(json::Write(c.in), c.want) << c.in;
    EXPECT_EQ(json::Quote(c.in), c.want) << c.in;
  }
  // Without HTML escaping only the markup characters differ.
  EXPECT_EQ(json::Quote("<a href=\"x\">&</a>\n", /*escapeHTML=*/false), R"("<a href=\"x\">&</a>\n")");
}

TEST(JsonWrite, RoundTripIsLossless) {
  Outer o = defaults();
  // The sum is 0.30000000000000004 and not 0.3, so a writer that dropped its last digits would
  // fail the comparison.
  o.Level = 0.1 + 0.2;
  o.Small = 255;
  o.Words = {"x", "é", "<tag>"};
  o.Reserve = std::vector<int64_t>{1, 2, 3};
  o.Keys = {{0, "#000000"}, {123456789012, "#ffffff"}};
  o.Named = {{"b", 2}, {"a", 1}};
  o.Maybe = -5;
  o.Hide = "h";
  o.Blocks = {Inner{1, "a"}, Inner{2, "b"}};
  // Already in compact form, which is what reading gives back. Text with spaces in it would not
  // compare equal afterwards.
  o.Extra.text = R"({"k":[1,2.5,{"z":null}]})";
  for (bool indent : {false, true}) {
    // Starts from zero values, so everything that compares equal below must have come from the
    // text.
    Outer back;
    ASSERT_TRUE(json::Read(json::Write(o, indent), back));
    EXPECT_EQ(back, o);
  }
}

TEST(JsonWrite, RawIsRespaced) {
  Outer o;
  o.Extra.text = "{ \"a\" : [ 1 , 2 ] , \"b\" : {} }";
  std::string out = json::Write(o, true);
  // The raw value is laid out afresh one level deep in the surrounding object, whatever its own
  // spacing was, and an empty object stays {} on one line. Only this part is searched for because
  // other fields are written before it.
  EXPECT_NE(out.find("  \"extra\": {\n    \"a\": [\n      1,\n      2\n    ],\n    \"b\": {}\n  }"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace glintry
