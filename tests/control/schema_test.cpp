// The JSON Schema that a record's described fields give a tool client.
#include "control/schema.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace glintry::control {
namespace {

// Comes out as the "enum" of `way`, in this order.
constexpr std::array<std::string_view, 2> kWays{"up", "down"};

// Described out of key order, one field left to the JSON reader only, optionals of each kind.
struct Sample {
  std::string Zeta;
  std::optional<double> Alpha;
  // Listed with json::F and not D, so it must be absent from the schema.
  std::string Hidden;
  int64_t Count = 0;
  std::optional<bool> Flag;
  std::string Way;
};
// The parameter only carries the type: it selects this table by overload, and no Sample has to be
// made.
constexpr auto JsonFields(std::type_identity<Sample>) {
  // zeta stands first here but last by key, so the two orders in the expected text can be told
  // apart.
  return std::tuple{D("zeta", &Sample::Zeta, {.about = "last by key, first required", .required = true}),
                    D("alpha", &Sample::Alpha, {.about = "one of {names}."}),
                    json::F("hidden", &Sample::Hidden),
                    D("count", &Sample::Count, {.required = true}),
                    D("flag", &Sample::Flag, {}),
                    D("way", &Sample::Way, {.words = kWays})};
}

// Its one field has no description, which leaves the schema with nothing to list.
struct Undescribed {
  std::string Only;
};
constexpr auto JsonFields(std::type_identity<Undescribed>) {
  return std::tuple{json::F("only", &Undescribed::Only)};
}

// {names} takes the fill of that name, though it is second in the list, and becomes "a, b, c".
// Only `.required` makes a field required: `way` is a plain string and still isn't in the list. An
// optional has the type of its value, so Alpha is a "number".
TEST(Schema, WritesDescribedFieldsInKeyOrderAndRequiredInTableOrder) {
  const Fill fills[] = {{"other", {"x"}}, {"names", {"a", "b", "c"}}};
  EXPECT_EQ(SchemaOf<Sample>(fills),
            R"({"properties":{)"
            R"("alpha":{"description":"one of a, b, c.","type":"number"},)"
            R"("count":{"type":"integer"},)"
            R"("flag":{"type":"boolean"},)"
            R"("way":{"enum":["up","down"],"type":"string"},)"
            R"("zeta":{"description":"last by key, first required","type":"string"}},)"
            R"("required":["zeta","count"],"type":"object"})");
}

TEST(Schema, EdgeCases) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  // The last two cases hand Schema a field list directly, with no record and no fills.
  const Case cases[] = {
      {"no described field: no properties, no required list", SchemaOf<Undescribed>(),
       R"({"properties":{},"type":"object"})"},
      {"a description naming a list nobody gave stands as written",
       Schema({{"k", "string", {.about = "one of {names}"}}}),
       R"({"properties":{"k":{"description":"one of {names}","type":"string"}},"type":"object"})"},
      {"texts are escaped as the writer escapes them",
       Schema({{"k", "string", {.about = "a \"quoted\" <word>"}}}),
       R"({"properties":{"k":{"description":"a \"quoted\" \u003cword\u003e","type":"string"}},"type":"object"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace glintry::control
