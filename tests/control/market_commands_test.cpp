// The market's control commands through a real socket to a real service: each request line and the
// answer lines it gets, and what the install record holds afterwards.
#include "app/support.h"
#include "base/json.h"
#include "control/client.h"
#include "market/item.h"

namespace glintry::app {
namespace {

using namespace testing;
using control::testing::Call;

using Lines = std::vector<std::string>;

// Builds the expected line with the same json::Write and control::Response, its data left empty,
// so quotes inside a message are escaped by the writer and not by hand.
std::string errorLine(std::string_view message) {
  return json::Write(control::Response{{}, std::string(message)});
}

// An unknown id is recorded as a failure that names it, but the test goes on with whatever item
// came back.
market::Item builtIn(std::string_view id) {
  auto [it, ok] = market::Default(id);
  EXPECT_TRUE(ok) << id;
  return it;
}

class MarketCommandsTest : public ServiceTest {
 protected:
  // Adds the newline that ends a request, so the tests pass their requests without one.
  Lines call(std::string_view request) {
    return Call((home_ / "run" / "glintry-pro.sock").string(), std::string(request) + "\n");
  }
  // The one answer line's "data".
  json::Value data(std::string_view request) {
    Lines lines = call(request);
    EXPECT_EQ(lines.size(), 1u) << request;
    // ASSERT_* can't be used in a function that returns a value, so a wrong line count is recorded
    // above and then left by hand with an empty value.
    if (lines.size() != 1) return {};
    auto v = json::Parse(lines[0]);
    const json::Value* d = v ? v->Find("data") : nullptr;
    EXPECT_NE(d, nullptr) << lines[0];
    // `d` points into `v`, which ends with this call, so the value itself is returned and not the
    // pointer.
    return d ? *d : json::Value{};
  }
  // The item's JSON goes in as the args object itself, not as a quoted string.
  static std::string install(const market::Item& it) {
    return R"({"cmd":"market-install","args":)" + json::Write(it) + "}";
  }
};

TEST_F(MarketCommandsTest, InstallListRemoveAndTheirAnswers) {
  startShown();
  EXPECT_EQ(call(R"({"cmd":"market-list"})"), Lines{R"({"data":[]})"});

  json::Value look = data(install(builtIn("aurora")));
  EXPECT_EQ(look.Find("type")->text, "look");
  ASSERT_NE(look.Find("set"), nullptr);
  ASSERT_NE(look.Find("was"), nullptr);
  // A look's answer holds the settings it sets and, under "was", the same keys from before; one
  // key is checked on both sides.
  EXPECT_NE(look.Find("set")->Find("equaliser.colours"), nullptr);
  EXPECT_NE(look.Find("was")->Find("equaliser.colours"), nullptr);

  json::Value first = data(install(builtIn("github-ci")));
  // Installing the same item again must keep its rules: the three entries have the same text as
  // the first time, and the settings hold 3 alerts, not 6.
  json::Value second = data(install(builtIn("github-ci")));
  ASSERT_EQ(first.Find("rules")->items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second.Find("rules")->items[i].text, first.Find("rules")->items[i].text) << "updated in place";
  }
  EXPECT_EQ(app_->Settings().Alerts.size(), 3u);

  json::Value listed = data(R"({"cmd":"market-list"})");
  // Three installs leave two entries, since the repeated one replaced its own.
  ASSERT_EQ(listed.items.size(), 2u);
  EXPECT_EQ(listed.items[0].Find("id")->text, "aurora");
  EXPECT_EQ(listed.items[1].Find("id")->text, "github-ci");

  // A removal has no data to give, so the answer is the bare "{}". The item's alerts go with it,
  // and only aurora stays listed.
  EXPECT_EQ(call(R"({"cmd":"market-remove","args":{"id":"github-ci"}})"), Lines{"{}"});
  EXPECT_TRUE(app_->Settings().Alerts.empty());
  EXPECT_EQ(data(R"({"cmd":"market-list"})").items.size(), 1u);
}

TEST_F(MarketCommandsTest, RefusalsAnswerTheFailingStepsMessage) {
  startShown();
  struct Case {
    std::string request;
    // Empty where only the start of the error is checked, as for the export of an unknown type.
    Lines want;
  } cases[] = {
      {R"({"cmd":"market-install"})", {errorLine("not a .glintry file: no \"glintry\" format number")}},
      {R"({"cmd":"market-install","args":{"glintry":"one"}})",
       {errorLine("market-install: json: glintry: want a whole number, got text")}},
      {R"({"cmd":"market-remove","args":{"id":"nope"}})",
       {errorLine("nope isn't installed: glintry-pro market list shows what is")}},
      {R"({"cmd":"market-remove","args":{"id":7}})",
       {errorLine("market-remove: json: id: want text, got number 7")}},
      {R"({"cmd":"market-export","args":{"type":"poster","id":"x","name":"X","version":"1.0"}})", {}},
      {R"({"cmd":"market-installs"})",
       {errorLine("glintry Pro doesn't know \"market-installs\"; is glintry-pro newer than the app?")}},
  };
  for (auto& c : cases) {
    Lines got = call(c.request);
    if (c.want.empty()) {
      ASSERT_EQ(got.size(), 1u) << c.request;
      EXPECT_TRUE(got[0].starts_with(R"({"error":)")) << got[0];
      continue;
    }
    EXPECT_EQ(got, c.want) << c.request;
  }
  // None of the refused requests above may leave an install record behind.
  EXPECT_FALSE(fs::exists(folder() / "market.json"));

  // The handler itself names the four it knows.
  auto other =
      app_->marketCmd("market-publish", control::Request{}, [](std::string_view) -> Status { return {}; });
  // Through the socket an unknown name gets another message, as the market-installs case shows, so
  // the handler is called directly to reach its own refusal.
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "market: want install, remove, list or export");
}

TEST_F(MarketCommandsTest, ExportAnswersTheItemAndItsNotes) {
  startShown();
  json::Value shared = data(R"({"cmd":"market-export","args":{"type":"look","id":"my-look","name":"My look",)"
                            R"("author":"","version":"1.0","licence":"","description":""}})");
  ASSERT_NE(shared.Find("item"), nullptr);
  ASSERT_NE(shared.Find("notes"), nullptr);
  EXPECT_EQ(shared.Find("item")->Find("type")->text, "look");
  EXPECT_EQ(shared.Find("item")->Find("id")->text, "my-look");
}

}  // namespace
}  // namespace glintry::app
