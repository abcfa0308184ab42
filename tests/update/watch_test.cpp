// The release check's schedule against the test site, on a clock moved by hand.
#include "update/watch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/log_lines.h"
#include "support/test_site.h"

namespace glintry::update {
namespace {

using namespace std::chrono_literals;
using testing::TestSite;

// Runs Watch on a thread of its own and moves a ManualClock by hand, so days pass without waiting.
// run starts the task and waits for its first sleep; step moves the clock and returns the length
// of the next sleep, which tells how the look went: kRetry after a failure, kDaily otherwise.
// Reports gather in found_, log lines in lines_ and requests in the TestSite, to be read once step
// has returned. An answer must be routed before the step that makes the task ask for it.
const std::string kNewer = R"({"version":"1.3.0","date":"2026-12-01","url":"https://glintry.pro/pro/"})";
// Below the 1.2.3 build by version and by date.
const std::string kOlder = R"({"version":"1.1.0","date":"2026-01-01","url":"https://glintry.pro/old/"})";

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override { site_.Route("GET", std::string(kFeedPath), TestSite::Response{200, kNewer}); }

  // Starts the task for a build of 1.2.3 made on 2026-06-01.
  void run(std::string built = "2026-06-01") {
    // Filled in before the thread starts, so the task sees it complete.
    opts_ = {.feed = FeedURL(site_.Base()),
             .version = "1.2.3",
             .built = std::move(built),
             .enabled = [this] { return enabled_.load(); },
             .found =
                 [this](const Release& r) {
                   // The report comes from the task while the test thread may be reading, so both
                   // sides take mu_.
                   std::lock_guard lock(mu_);
                   found_.push_back(r);
                 }};
    task_ = std::jthread([this](std::stop_token stop) { Watch(stop, clock_, opts_); });
    // Asleep before its first look: every step below starts from there.
    if (!opts_.built.empty()) {
      // An empty build date ends Watch without a sleep, so there would be no wake to wait for.
      EXPECT_TRUE(clock_.NextWake());
    }
  }

  // Moves the clock on and waits until the task sleeps again; how long it will sleep.
  std::chrono::nanoseconds step(std::chrono::nanoseconds by) {
    clock_.Advance(by);
    auto wake = clock_.NextWake();
    // The wake is a point in time, so the clock's present time is taken off: 59 s into a 60 s
    // sleep leaves 1 s. Without a next wake the result is -1 ns, which matches no expected sleep.
    return wake ? *wake - clock_.Now() : std::chrono::nanoseconds(-1);
  }

  std::vector<Release> found() {
    // Returns a copy made under the lock, so callers can index it freely.
    std::lock_guard lock(mu_);
    return found_;
  }

  TestSite site_;
  ManualClock clock_;
  std::shared_ptr<log::Lines> lines_ = std::make_shared<log::Lines>();
  // Built from lines_, so it has to be declared after it.
  log::LogTo logTo_{lines_};
  std::atomic<bool> enabled_{true};
  WatchOptions opts_;
  std::mutex mu_;
  std::vector<Release> found_;
  std::jthread task_;  // last: stopped and joined before what it uses goes
};

TEST_F(WatchTest, ADevelopmentBuildNeverLooks) {
  run("");
  // No stop is requested here: Watch must return by itself, or this join would hang.
  task_.join();
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_TRUE(found().empty());
}

TEST_F(WatchTest, FirstLookAfterAMinuteThenDaily) {
  auto start = clock_.Now();
  run();
  auto first = clock_.NextWake();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first - start, kFirstCheck);
  // One second short of the first check nothing may have been asked yet.
  EXPECT_EQ(step(59s), 1s);
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_EQ(step(1s), kDaily);
  ASSERT_EQ(site_.Requests().size(), 1u);
  EXPECT_EQ(site_.Requests()[0].target, "/pro/latest.json");
  ASSERT_EQ(found().size(), 1u);
  EXPECT_EQ(found()[0], (Release{"1.3.0", "2026-12-01", "https://glintry.pro/pro/"}));
  EXPECT_TRUE(lines_->All().empty());
}

TEST_F(WatchTest, FailedLooksAreLoggedAndTriedAgainAfterAnHour) {
  struct Case {
    std::string name;
    TestSite::Response answer;
    std::string line;
  };
  const Case cases[] = {
      {"missing", {404, "no"}, "glintry-pro: checking for updates: 404 Not Found\n"},
      {"broken site", {500, "{}"}, "glintry-pro: checking for updates: 500 Internal Server Error\n"},
      {"no release",
       {200, R"({"version":"","date":"2026-12-01"})"},
       "glintry-pro: checking for updates: no release described\n"},
      {"cut",
       {200, kNewer + std::string(kFeedMax, ' ')},
       "glintry-pro: checking for updates: unexpected EOF\n"},
  };
  run();
  // The first round waits out the first check, the later ones the retry time that the failure
  // before them set.
  std::chrono::nanoseconds by = kFirstCheck;
  for (const auto& c : cases) {
    site_.Route("GET", std::string(kFeedPath), c.answer);
    EXPECT_EQ(step(by), kRetry) << c.name;
    // Take also empties the log, so each round sees just its own line.
    EXPECT_EQ(lines_->Take(), std::vector<std::string>{c.line}) << c.name;
    by = kRetry;
  }
  EXPECT_TRUE(found().empty());
  site_.Route("GET", std::string(kFeedPath), TestSite::Response{200, kNewer});
  EXPECT_EQ(step(kRetry), kDaily);
  EXPECT_EQ(found().size(), 1u);
  // Four failed looks and the good one make five requests.
  EXPECT_EQ(site_.Requests().size(), std::size(cases) + 1);
}

TEST_F(WatchTest, AnOlderOrEqualReleaseIsNotReported) {
  site_.Route("GET", std::string(kFeedPath), TestSite::Response{200, kOlder});
  run();
  EXPECT_EQ(step(kFirstCheck), kDaily);
  // Equal to the build once the v is dropped; the later date must not turn it into a newer
  // release.
  site_.Route("GET", std::string(kFeedPath),
              TestSite::Response{200, R"({"version":"v1.2.3","date":"2027-01-01","url":"u"})"});
  EXPECT_EQ(step(kDaily), kDaily);
  EXPECT_EQ(site_.Requests().size(), 2u);
  EXPECT_TRUE(found().empty());
  EXPECT_TRUE(lines_->All().empty());
}

TEST_F(WatchTest, SwitchedOffItAsksNothingAndASwitchOnWaitsForTheNextDay) {
  enabled_ = false;
  run();
  EXPECT_EQ(step(kFirstCheck), kDaily);
  enabled_ = true;
  // Switching on doesn't wake the task: it sleeps out the day it had begun.
  EXPECT_EQ(step(kDaily - 1s), 1s);
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_EQ(step(1s), kDaily);
  EXPECT_EQ(site_.Requests().size(), 1u);
  EXPECT_EQ(found().size(), 1u);
}

TEST_F(WatchTest, AStopDuringALookEndsTheTaskWithoutALogLine) {
  site_.Route("GET", std::string(kFeedPath), TestSite::Response{.hold = true});
  run();
  // Not step(), which would wait for a next sleep while the held answer keeps the look going.
  clock_.Advance(kFirstCheck);
  ASSERT_TRUE(site_.WaitRequests(1));
  task_.request_stop();
  // Joined before the checks, so a late log line or report couldn't slip past them.
  task_.join();
  EXPECT_TRUE(lines_->All().empty());
  EXPECT_TRUE(found().empty());
}

}  // namespace
}  // namespace glintry::update
