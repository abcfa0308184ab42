// The page's TypeScript declarations as they follow from field tables: what each kind of member
// becomes, left-out fields, closed word sets, and names two packages share.
#include "typescript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace glintry {
namespace fixture {

// Checks the TypeScript that wiregen::Types derives from C++ types described by JsonFields or
// JsonWords overloads. Of takes a type and returns a text that stands for it, Resolve turns such
// texts into the final names, and Declarations writes out the types met on the way. Of has to come
// first, because the final names depend on which types that Types object has seen.
enum class Light { Off, On };
// The empty word belongs to the closed set as well, so the union starts with "".
std::vector<std::string_view> JsonWords(std::type_identity<Light>) { return {"", "on"}; }
void JsonWrite(json::Writer& w, Light l) { w.String(l == Light::On ? "on" : ""); }
glintry::Status JsonRead(const json::Value&, Light&, const json::Path&) { return {}; }

struct Inner {
  std::string Name;
};
constexpr auto JsonFields(std::type_identity<Inner>) { return std::tuple{json::F("name", &Inner::Name)}; }

struct Report {
  int64_t Count = 0;
};
constexpr auto JsonFields(std::type_identity<Report>) { return std::tuple{json::F("count", &Report::Count)}; }

struct Outer {
  std::string Text;
  double Level = 0;
  bool On = false;
  std::chrono::milliseconds Idle{0};
  std::optional<Inner> Maybe;
  // Same C++ type as Maybe, but kOmitEmpty in the table turns "Inner | null" into an optional key,
  // "left?: Inner".
  std::optional<Inner> Left;
  std::vector<Inner> List;
  std::optional<std::vector<std::string>> Lines;
  std::map<std::string, int64_t> Table;
  Light Look = Light::Off;
  std::string Gone;
  json::Raw Passed;
};
constexpr auto JsonFields(std::type_identity<Outer>) {
  using O = Outer;
  return std::tuple{json::F("text", &O::Text),
                    json::F("level", &O::Level),
                    json::F("on", &O::On),
                    json::F("idleMs", &O::Idle),
                    json::F("maybe", &O::Maybe),
                    json::F("left", &O::Left, json::kOmitEmpty),
                    json::F("list", &O::List),
                    json::F("lines", &O::Lines),
                    json::F("table", &O::Table),
                    json::F("look", &O::Look),
                    json::F("gone", &O::Gone, json::kOmitEmpty),
                    json::F("passed", &O::Passed)};
}

}  // namespace fixture

namespace other {
// Shares its name, but not its fields, with fixture::Report, to force a clash.
struct Report {
  std::string Why;
};
constexpr auto JsonFields(std::type_identity<Report>) { return std::tuple{json::F("why", &Report::Why)}; }
}  // namespace other

namespace {

TEST(WireTypes, EveryKindOfMemberIsWrittenAsTheJsonWriterWritesIt) {
  wiregen::Types types;
  EXPECT_EQ(types.Resolve(types.Of<fixture::Outer>()), "Outer");
  // Only Outer was asked for; Inner and Light are declared because its members use them.
  EXPECT_EQ(types.Declarations(),
            "\nexport type Inner = {\n  name: string;\n};\n"
            "\nexport type Light = \"\" | \"on\";\n"
            "\nexport type Outer = {\n"
            "  text: string;\n"
            "  level: number;\n"
            "  on: boolean;\n"
            "  idleMs: number;\n"
            "  maybe: Inner | null;\n"
            "  left?: Inner;\n"
            "  list: Inner[];\n"
            "  lines: string[] | null;\n"
            "  table: Record<string, number>;\n"
            "  look: Light;\n"
            "  gone?: string;\n"
            "  passed: unknown;\n"
            "};\n");
}

TEST(WireTypes, ListsOfUnionsKeepTheirParentheses) {
  wiregen::Types types;
  // Without the parentheses TypeScript would read a string or an array of nulls.
  EXPECT_EQ(types.Resolve(types.Of<std::vector<std::optional<std::string>>>()), "(string | null)[]");
}

TEST(WireTypes, NamesTwoPackagesShareSayTheirPackage) {
  wiregen::Types types;
  // Both types must be known before Resolve runs, since neither needs its namespace in front until
  // the other turns up.
  std::string both = types.Of<fixture::Report>() + " " + types.Of<other::Report>();
  EXPECT_EQ(types.Resolve(both), "FixtureReport OtherReport");
  // A fresh Types has met one Report only, so the short name stays.
  wiregen::Types alone;
  EXPECT_EQ(alone.Resolve(alone.Of<other::Report>()), "Report");
}

}  // namespace
}  // namespace glintry
