// watch -format templates against what Go's text/template made of the same template and data
// (testdata/template_cases.json, written by template_fixtures.go).
#include "cli/template.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "cli/commands.h"
#include "support/files.h"

namespace glintry::cli {
namespace {

struct Case {
  std::string Name, Template, Data, Out, ParseErr, ExecErr;
};
constexpr auto JsonFields(std::type_identity<Case>) {
  return std::tuple{json::F("name", &Case::Name),         json::F("template", &Case::Template),
                    json::F("data", &Case::Data),         json::F("out", &Case::Out),
                    json::F("parseErr", &Case::ParseErr), json::F("execErr", &Case::ExecErr)};
}

std::vector<Case> cases() {
  std::vector<Case> all;
  auto st = json::Read(testing::ReadFile(GLINTRY_TESTDATA "/template_cases.json"), all);
  EXPECT_TRUE(st) << (st ? "" : st.error().Message());
  return all;
}

TEST(Template, MatchesGo) {
  auto all = cases();
  ASSERT_GT(all.size(), 50u);
  for (const auto& c : all) {
    auto t = Template::Parse("format", c.Template, {{"mmss", MMSSFunc()}});
    if (!c.ParseErr.empty()) {
      EXPECT_FALSE(t) << c.Name;
      if (!t) {
        EXPECT_EQ(t.error().Message(), c.ParseErr) << c.Name;
      }
      continue;
    }
    if (!t) {
      ADD_FAILURE() << c.Name << ": " << t.error().Message();
      continue;
    }
    auto data = json::Parse(c.Data);
    ASSERT_TRUE(data) << c.Name;
    auto out = t->Execute(FromJSON(*data));
    if (!c.ExecErr.empty()) {
      EXPECT_FALSE(out) << c.Name << ": " << out.value_or("");
      if (!out) {
        EXPECT_EQ(out.error().Message(), c.ExecErr) << c.Name;
      }
      continue;
    }
    if (!out) {
      ADD_FAILURE() << c.Name << ": " << out.error().Message();
      continue;
    }
    EXPECT_EQ(*out, c.Out) << c.Name;
  }
}

// Numeric constants beyond 64 bits, read as text/template reads them: a whole number too large is
// refused when the template is read, a real too large to be finite is no number, and a finite real
// past int64's range stays a real.
TEST(Template, NumbersBeyondSixtyFourBits) {
  struct Case {
    std::string tmpl, out, parseErr;
  };
  const Case cases[] = {
      {"{{99999999999999999999}}", "", R"(template: format:1: integer overflow: "99999999999999999999")"},
      {"{{-99999999999999999999}}", "", R"(template: format:1: integer overflow: "-99999999999999999999")"},
      {"{{-9223372036854775809}}", "", R"(template: format:1: integer overflow: "-9223372036854775809")"},
      {"{{print 1 077777777777777777777777}}", "",
       R"(template: format:1: integer overflow: "077777777777777777777777")"},
      {"{{1e400}}", "", R"(template: format:1: illegal number syntax: "1e400")"},
      {"{{-1e400}}", "", R"(template: format:1: illegal number syntax: "-1e400")"},
      {"{{1e19}} {{-1e19}} {{9.3e18}}", "1e+19 -1e+19 9.3e+18", ""},
      {"{{-9223372036854775808}} {{9223372036854775807}}", "-9223372036854775808 9223372036854775807", ""},
  };
  for (const auto& c : cases) {
    auto t = Template::Parse("format", c.tmpl, {{"mmss", MMSSFunc()}});
    if (!c.parseErr.empty()) {
      EXPECT_FALSE(t) << c.tmpl;
      if (!t) {
        EXPECT_EQ(t.error().Message(), c.parseErr) << c.tmpl;
      }
      continue;
    }
    ASSERT_TRUE(t) << c.tmpl << ": " << t.error().Message();
    auto out = t->Execute(TValue{});
    ASSERT_TRUE(out) << c.tmpl << ": " << out.error().Message();
    EXPECT_EQ(*out, c.out) << c.tmpl;
  }
}

TEST(Template, OutsideTextsLoseControlCharacters) {
  auto t = Template::Parse("format", "{{.name}}|{{range $k, $v := .}}{{$k}} {{end}}");
  ASSERT_TRUE(t);
  auto data = json::Parse(R"({"name":"a\u001b[2Jb\u009bc\td"})");
  ASSERT_TRUE(data);
  EXPECT_EQ(*t->Execute(FromJSON(*data, Safe)), "a[2Jbc\td|name ");
  // The template's own text is the user's and stays as written.
  auto own = Template::Parse("format", "{{\"\\x1b[1m\"}}{{.}}");
  ASSERT_TRUE(own);
  EXPECT_EQ(*own->Execute(TValue::Text("x")), "\x1b[1mx");
}

}  // namespace
}  // namespace glintry::cli
