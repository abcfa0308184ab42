// Trying market items on the service's clock, and the ideas form against the loopback site.
#include "app/dispatch.h"
#include "app/support.h"
#include "market/item.h"
#include "support/local_time.h"
#include "support/test_site.h"

namespace glintry::app {
namespace {

using namespace testing;
using glintry::testing::LocalTime;
using glintry::testing::TestSite;

// Tests change the copy they get, such as stretching a pack past its limit. An unknown id is
// reported against the calling test, which then goes on.
market::Item builtIn(std::string_view id) {
  auto [it, ok] = market::Default(id);
  EXPECT_TRUE(ok) << id;
  return it;
}

class TryTest : public ServiceTest {
 protected:
  // The clock is in place before a test starts the app, so the time a try takes can be stepped by
  // hand.
  TryTest() { clock_ = &manual_; }
  // manual_ belongs to this class and is destroyed before the base class's members. The app has to
  // go first, or it would outlive the clock it runs on.
  ~TryTest() override { app_.reset(); }

  App& startClocked() {
    App& a = start();
    return shown(a, &manual_);
  }
  // The "trying" events sent so far, their values decoded.
  std::vector<std::string> trying() {
    // Take() hands events over once, so each call returns what came since the last one and drops
    // events of other names. A value is the item's id, or empty when a try ends.
    std::vector<std::string> out;
    for (const auto& p : shell_->Take()) {
      if (p.name != "trying") continue;
      std::string v;
      EXPECT_TRUE(p.value && json::Read(*p.value, v));
      out.push_back(v);
    }
    return out;
  }
  // Moves the clock on in small steps until the try has ended; the clock time that took.
  std::chrono::milliseconds runOut() {
    // Counts clock time, not real time. Collect earlier events with trying() before calling this:
    // a "trying" event still waiting would end the loop at once with 0 ms.
    std::chrono::milliseconds spent{0};
    EXPECT_TRUE(eventually([&] {
      if (shell_->WaitFor("trying", 0ms)) return true;
      // Small steps let the app react between them. It may notice its deadline a step or more
      // late, hence the one-second window in the callers' bounds.
      manual_.Advance(100ms);
      spent += 100ms;
      return false;
    }));
    return spent;
  }

  ManualClock manual_{LocalTime(2026, 12, 17, 12, 0, 0)};
};

TEST_F(TryTest, ALookPlaysUntilItsTimeOrTheNextTry) {
  App& a = startClocked();
  const settings::Equaliser saved = a.Settings().Keyboard();
  ASSERT_TRUE(a.MarketTry(builtIn("aurora")));
  ASSERT_TRUE(a.MarketTry(builtIn("midnight")));
  // Starting a second try ends the first one, so the empty value comes between the two ids.
  EXPECT_EQ(trying(), (std::vector<std::string>{"aurora", "", "midnight"}));
  // Only the second try's time ends anything; the first one's timer found its try stopped.
  const auto spent = runOut();
  EXPECT_GE(spent, 10s);
  EXPECT_LT(spent, 11s);
  // Goes well past any timer left over, and then stops with nothing playing; neither may send an
  // event.
  manual_.Advance(20s);
  a.MarketStopTry();
  EXPECT_TRUE(trying().empty()) << "nothing tried: no event";
  EXPECT_EQ(a.Settings().Keyboard(), saved);
  EXPECT_FALSE(fs::exists(folder() / "market.json"));
}

TEST_F(TryTest, APackPlaysEachRuleInTurn) {
  App& a = startClocked();
  market::Item pack = builtIn("github-ci");
  ASSERT_EQ(pack.Rules.size(), 3u);
  const std::string before = ReadFile(settingsFile());
  ASSERT_TRUE(a.MarketTry(pack));
  EXPECT_EQ(trying(), (std::vector<std::string>{"github-ci"}));
  const auto spent = runOut();
  // Three rules in 9 to 10 seconds come to about 3 seconds each, unlike a look, which gets 10
  // seconds in total.
  EXPECT_GE(spent, 9s);
  EXPECT_LT(spent, 10s);
  // The rules play without being added to the saved alerts, and the settings file keeps its exact
  // bytes.
  EXPECT_TRUE(a.Settings().Alerts.empty());
  EXPECT_EQ(ReadFile(settingsFile()), before);
}

TEST_F(TryTest, RefusalsStartNothingButStillStopTheRunningTry) {
  App& a = startClocked();
  market::Item tooMany = builtIn("doorbell");
  tooMany.Rules.assign(21, tooMany.Rules.front());
  market::Item map = builtIn("doorbell");
  map.Type = "map";
  map.Rules.clear();
  // With the type changed, the rules emptied and a map filled in, this is a key map and no longer
  // a pack.
  map.Map = market::Map{"Moonlander Mark I", {{0, 1}, {2, 3}}};
  struct Case {
    market::Item item;
    std::string error;
  } cases[] = {
      {tooMany, "a pack of 1 to 20 rules"},
      {map, "a key map can't be tried: install it, and remove it if it's not right"},
      {builtIn("glintry-tollam"),
       "a integration can't be tried: install it, and remove it if it's not right"},
  };
  for (const auto& c : cases) {
    // Each round needs its own running try, because the refusal in the round before stopped the
    // last one.
    ASSERT_TRUE(a.MarketTry(builtIn("aurora")));
    EXPECT_EQ(trying(), (std::vector<std::string>{"aurora"}));
    auto st = a.MarketTry(c.item);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
    EXPECT_EQ(trying(), (std::vector<std::string>{""})) << "the running try was stopped, no new one began";
  }
}

TEST_F(TryTest, AnInstallEndsTheTryFirst) {
  App& a = startClocked();
  ASSERT_TRUE(a.MarketTry(builtIn("github-ci")));
  ASSERT_TRUE(a.MarketInstall(app::MarketItem{builtIn("aurora"), false}));
  std::vector<std::string> order;
  for (const auto& p : shell_->Take()) {
    // Other events are left out, so the positions checked below depend only on how these two kinds
    // follow each other.
    if (p.name == "trying" || p.name == "settings") order.push_back(p.name + " " + p.value.value_or(""));
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "trying \"github-ci\"");
  // The end of the try must be announced before the new settings are sent.
  EXPECT_EQ(order[1], "trying \"\"");
  EXPECT_TRUE(order[2].starts_with("settings ")) << order[2];
}

class IdeasTest : public ServiceTest {
 protected:
  TestSite site_;
  Env market_{"GLINTRY_MARKET", std::optional<std::string>(site_.Base())};
};

TEST_F(IdeasTest, FormAndSimilarIdeasPassAsTheSiteSentThem) {
  App& a = startShown();
  Dispatcher methods = Bind(a);
  site_.Route("GET", "/api/ideas/form",
              TestSite::Response{200, R"({"categories":[{"id":"c"}],"often":{"d":"Daily"}})"});
  site_.Route("GET", "/api/ideas",
              TestSite::Response{200, R"({"ideas":[{"id":3,"title":"<b>x</b>"}],"n":1})"});
  EXPECT_EQ(methods.Call("IdeaForm", "[]")->value(), R"({"categories":[{"id":"c"}],"often":{"d":"Daily"}})");
  // The search text is trimmed at both ends but keeps its inner double space, which becomes "++",
  // and "&" becomes "%26". The answer is the bare "ideas" list with angle brackets escaped; the
  // "n" beside it is dropped.
  EXPECT_EQ(methods.Call("SimilarIdeas", R"(["  dark  mode&more \n"])")->value(),
            R"([{"id":3,"title":"\u003cb\u003ex\u003c/b\u003e"}])");
  EXPECT_EQ(site_.Requests().back().target, "/api/ideas?q=dark++mode%26more");
  site_.Route("GET", "/api/ideas", TestSite::Response{200, R"({"other":1})"});
  // An answer without an "ideas" list is not an error and comes back as null.
  EXPECT_EQ(methods.Call("SimilarIdeas", R"(["x"])")->value(), "null");

  struct Case {
    TestSite::Response answer;
    std::string error;
  } cases[] = {
      {{500, "<html>oops</html>"}, "glintry.pro answered 500 Internal Server Error"},
      {{200, "<html>"}, ""},
  };
  for (const auto& c : cases) {
    site_.Route("GET", "/api/ideas/form", c.answer);
    auto got = a.IdeaForm();
    ASSERT_FALSE(got);
    // For the 200 answer that isn't JSON the test asks only that it fails, and leaves the wording
    // open.
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
  // The lambda runs on the spot, and its site is gone once it returns, so the address points at
  // nothing.
  Env gone("GLINTRY_MARKET", [] {
    TestSite closed;
    return std::optional<std::string>(closed.Base());
  }());
  auto unreachable = a.SimilarIdeas("x");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().Message(), "glintry.pro didn't answer");
}

TEST_F(IdeasTest, ASentIdeaCarriesTheVersionAndKeyboardAndOpensOnlyTheSitesClaim) {
  App& a = startShown();
  // The second answer is empty on purpose: it must be sent as "" so that the answers keep their
  // positions.
  Idea idea{"feature", "Title", "Problem", {"one", ""}, "daily", "me@example.com", true};
  struct Case {
    TestSite::Response answer;
    std::string result;  // "error: ..." or the SentIdea's JSON
    std::vector<std::string> opened;
  } cases[] = {
      {{200, R"({"id":12,"claim":"CLAIM/ideas/12/claim?t=x"})"},
       R"({"id":12,"claim":"CLAIM/ideas/12/claim?t=x"})",
       {"CLAIM/ideas/12/claim?t=x"}},
      {{200, R"({"id":13,"claim":""})"}, R"({"id":13,"claim":""})", {}},
      {{200, R"({"id":14,"claim":"https://elsewhere.example/claim"})"},
       R"({"id":14,"claim":"https://elsewhere.example/claim"})",
       {}},
      {{200, "not json"}, R"({"id":0,"claim":""})", {}},
      {{422, R"({"error":"a title, please"})"}, "error: a title, please", {}},
      {{500, "<html>"}, "error: glintry.pro answered 500 Internal Server Error", {}},
  };
  for (auto& c : cases) {
    auto replace = [&](std::string& s) {
      // The site's address is known only at run time, so the table writes CLAIM and its 5 letters
      // are swapped here, in the answer and in both expectations.
      if (auto at = s.find("CLAIM"); at != std::string::npos) s.replace(at, 5, site_.Base());
    };
    replace(c.answer.body);
    replace(c.result);
    for (auto& o : c.opened) replace(o);
    site_.Route("POST", "/api/ideas", c.answer);
    // Opened() keeps growing over the cases, so the count from before the call marks where this
    // case's links begin.
    const size_t opened = shell_->Opened().size();
    auto sent = a.SendIdea(idea);
    EXPECT_EQ(sent ? json::Write(*sent) : "error: " + sent.error().Message(), c.result);
    auto now = shell_->Opened();
    // A claim on another host is still returned to the caller but must not be opened; an empty one
    // opens nothing either.
    EXPECT_EQ(std::vector<std::string>(now.begin() + opened, now.end()), c.opened) << c.answer.body;
  }
  auto seen = site_.Requests().back();
  EXPECT_EQ(seen.Header("Content-Type"), "application/json");
  // The version and keyboard are not part of the Idea passed in: the app adds them after the
  // caller's own fields.
  EXPECT_EQ(seen.body, R"({"category":"feature","title":"Title","problem":"Problem","answers":["one",""],)"
                       R"("often":"daily","replyTo":"me@example.com","public":true,"version":"1.2.3",)"
                       R"("keyboard":"Moonlander Mark I"})");
}

}  // namespace
}  // namespace glintry::app
