// The release check in the service: the feed on the loopback site, a clock moved by hand and a
// build date, the "update" event, the status answer and opening the release page.
#include <atomic>

#include "app/dispatch.h"
#include "settings/file.h"
#include "site/site.h"
#include "support.h"
#include "support/local_time.h"
#include "support/test_site.h"
#include "update/watch.h"

namespace glintry::app::testing {
namespace {

using glintry::testing::TestSite;

class ReleaseCheckTest : public ServiceTest {
 protected:
  ReleaseCheckTest() { clock_ = &manual_; }
  // The service ends before the clock it uses.
  ~ReleaseCheckTest() override { app_.reset(); }

  // A started service of version 1.2.3 built on `built`, its steps settled on the manual clock and
  // its page loaded.
  App& startBuilt(std::string built = "2026-06-01") {
    App& a = start([&](Options& o) {
      o.built = built;
      o.site = site_.Base();
      o.changed = [this] { ++changed_; };
    });
    return shown(a, &manual_);
  }

  // Moves the clock on by `step` at a time until the site has seen `count` requests. Steps, not
  // one jump: the task may not be asleep yet when the clock first moves.
  bool lookUntil(size_t count, std::chrono::nanoseconds step) {
    return eventually([&] {
      if (site_.Requests().size() >= count) return true;
      manual_.Advance(step);
      return false;
    });
  }

  void feed(std::string version, std::string url) {
    site_.Route("GET", "/pro/latest.json",
                TestSite::Response{
                    200, R"({"version":")" + version + R"(","date":"2026-12-01","url":")" + url + "\"}"});
  }

  TestSite site_;
  ManualClock manual_{glintry::testing::LocalTime(2026, 12, 17, 9, 0, 0)};
  std::atomic<int> changed_{0};
};

TEST_F(ReleaseCheckTest, ANewerReleaseReachesTheWindowTheStatusAndTheMenu) {
  TestSite elsewhere;  // GLINTRY_MARKET moves the market, never the feed
  Env market(std::string(site::kMarketEnv), elsewhere.Base());
  const std::string page = site_.Base() + "/pro/1.3.0/";
  feed("1.3.0", page);
  App& a = startBuilt();
  Dispatcher d = Bind(a);
  EXPECT_EQ(*d.Call("Update", "[]"), "null");
  EXPECT_TRUE(a.OpenUpdate());
  EXPECT_TRUE(shell_->Opened().empty());

  const int before = changed_.load();
  ASSERT_TRUE(lookUntil(1, update::kFirstCheck));
  auto ev = shell_->WaitFor("update", 10s);
  ASSERT_TRUE(ev && ev->value);
  EXPECT_EQ(*ev->value, R"({"version":"1.3.0","date":"2026-12-01","url":")" + page + "\"}");
  EXPECT_EQ(*d.Call("Update", "[]"), *ev->value);
  EXPECT_EQ(a.status().Update, "1.3.0");
  EXPECT_GT(changed_.load(), before);  // the menu was asked to show the new version
  EXPECT_TRUE(elsewhere.Requests().empty());
  EXPECT_EQ(site_.Requests()[0].target, "/pro/latest.json");

  ASSERT_TRUE(d.Call("OpenUpdate", "[]"));
  EXPECT_EQ(shell_->Opened(), std::vector<std::string>{page});
}

TEST_F(ReleaseCheckTest, AFailedLookIsLoggedAndTriedAgainAnHourLater) {
  site_.Route("GET", "/pro/latest.json", TestSite::Response{500, "{}"});
  App& a = startBuilt();
  ASSERT_TRUE(lookUntil(1, update::kFirstCheck));
  EXPECT_TRUE(eventually(
      [&] { return lines_->Has("glintry-pro: checking for updates: 500 Internal Server Error"); }));
  EXPECT_FALSE(a.Update());
  feed("1.3.0", site_.Base() + "/pro/1.3.0/");
  ASSERT_TRUE(lookUntil(2, 10min));
  EXPECT_TRUE(shell_->WaitFor("update", 10s));
  EXPECT_EQ(a.status().Update, "1.3.0");
}

TEST_F(ReleaseCheckTest, OnlyPagesOnTheSiteAreOpened) {
  const std::string base = site_.Base();
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {base + "/pro/1.3.0/", true},         {"https://elsewhere.example/pro/1.3.0/", false},
      {base + ".evil.example/pro/", false},  // the base address must end where the path begins
      {base + "@evil.example/", false},     {base, false},
      {"file:///etc/passwd", false},
  };
  size_t looks = 0;
  for (const auto& c : cases) {
    feed("1.3.0", c.url);
    App& a = startBuilt();
    ASSERT_TRUE(lookUntil(++looks, update::kFirstCheck)) << c.url;
    ASSERT_TRUE(eventually([&] { return a.Update().has_value(); })) << c.url;
    EXPECT_TRUE(a.OpenUpdate()) << c.url;
    EXPECT_EQ(shell_->Opened().size(), c.opened ? 1u : 0u) << c.url;
  }
}

TEST_F(ReleaseCheckTest, NoLookWhenSwitchedOffOrInADevelopmentBuild) {
  feed("1.3.0", site_.Base() + "/pro/1.3.0/");
  settings::Settings off = settings::Default();
  off.CheckUpdates = false;
  struct Case {
    std::string name;
    std::string built;
    std::function<void(App&)> before;
  };
  const Case cases[] = {
      {"off in the file", "2026-06-01", {}},
      {"saved off", "2026-06-01", [&](App& a) { ASSERT_TRUE(a.Save(off)); }},
      {"development build", "", {}},
  };
  ASSERT_TRUE(settings::Save(settingsFile().string(), off));
  for (const auto& c : cases) {
    if (c.before) {
      ASSERT_TRUE(settings::Save(settingsFile().string(), settings::Default()));
    }
    App& a = startBuilt(c.built);
    if (c.before) c.before(a);
    for (int i = 0; i < 3; ++i) manual_.Advance(update::kFirstCheck);
    EXPECT_FALSE(site_.WaitRequests(1, 300ms)) << c.name;
  }
}

}  // namespace
}  // namespace glintry::app::testing
