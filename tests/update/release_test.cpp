// Which releases are newer than the build, and what a look at the feed makes of each answer.
#include "update/release.h"

#include <gtest/gtest.h>

#include "http/http.h"
#include "support/test_site.h"

namespace glintry::update {
namespace {

using testing::TestSite;

// Pins down how a release is compared with the build and how one answer of the feed is read. The
// comparison tests are tables of plain texts for Newer and Compare. The Latest tests talk to a
// TestSite: Route sets the answer first, then Latest asks for it, and Requests shows afterwards
// what was asked. A failed look must carry the "checking for updates" prefix, while a cancelled
// one must come back without it.
TEST(Release, NewerThanTheBuild) {
  struct Case {
    std::string release, date, build, built;
    bool newer;
  };
  // Where both versions read, several dates point the other way on purpose: 1.10.0 is dated five
  // months before the 1.9.3 build and still counts as newer.
  const Case cases[] = {
      {"1.10.0", "2026-01-01", "1.9.3", "2026-06-01", true},   // numbers, not text
      {"v1.2.3", "2027-01-01", "1.2.3", "2026-01-01", false},  // the v is dropped: equal
      {"1.2.3", "2026-01-01", "v1.2.2", "2026-06-01", true},
      {"2.0.0", "2026-01-01", "2.0.0-rc.1", "2026-01-01", true},
      {"2.0.0-rc.1", "2026-01-01", "2.0.0", "2025-01-01", false},
      {"2.0.0-beta.2", "2026-01-01", "2.0.0-beta.10", "2026-01-01", true},  // pre-release texts byte by byte
      {"2.0.0-beta.10", "2026-01-01", "2.0.0-beta.2", "2026-01-01", false},
      {"1.0.0", "2026-01-01", "1.0.0", "2026-01-01", false},
      // A version that doesn't read on either side: the dates decide.
      {"1.2.4", "2026-03-02", "1.2", "2026-03-01", true},
      {"1.2.4", "2026-03-01", "1.2", "2026-03-01", false},
      {"1.2.4", "2026-02-28", "1.2", "2026-03-01", false},
      {"latest", "2026-03-02", "1.2.3", "2026-03-01", true},
      {"1.2.3.4", "2026-03-02", "1.2.3", "2026-03-01", true},
      {"V1.2.3", "2020-01-01", "1.0.0", "2026-03-01", false},  // only a lower-case v is dropped
      {"1.-2.3", "2020-01-01", "1.0.0", "2026-03-01", false},
      {"1..3", "2020-01-01", "1.0.0", "2026-03-01", false},
      {"1.2.3", "2030-01-01", "", "2026-03-01", true},  // a build without a version: the dates
      {"9.9.9", "2030-01-01", "1.0.0", "", false},      // a build without a date never looks
  };
  for (const auto& c : cases) {
    Release r{c.release, c.date, "https://site/pro/"};
    EXPECT_EQ(Newer(r, c.build, c.built), c.newer) << c.release << " vs " << c.build << " built " << c.built;
  }
}

TEST(Release, CompareNeedsBothToRead) {
  EXPECT_EQ(Compare("1.2.3", "1.2.3"), 0);
  EXPECT_EQ(Compare("1.2.3-a", "1.2.3"), -1);
  EXPECT_EQ(Compare("0.0.1", "0.0.0"), 1);
  // A text that doesn't read gives nullopt and not 0, so it can't be taken for an equal version.
  // Too few numbers, a leading sign, a letter in place of a number and an empty text all count as
  // unreadable.
  EXPECT_EQ(Compare("1.2", "1.2.3"), std::nullopt);
  EXPECT_EQ(Compare("1.2.3", "+1.2.3"), std::nullopt);
  EXPECT_EQ(Compare("1.2.x", "1.2.3"), std::nullopt);
  EXPECT_EQ(Compare("", "1.2.3"), std::nullopt);
}

TEST(Latest, ReadsOneReleaseAndRefusesEverythingElse) {
  TestSite site;
  const std::string feed = FeedURL(site.Base());
  struct Case {
    std::string name;
    TestSite::Response answer;
    std::string error;  // empty: the release below
  };
  // Valid JSON followed by kFeedMax spaces. JSON allows trailing blanks, so only the length, which
  // passes the limit by the size of the object, can make this answer fail.
  const std::string padded =
      R"({"version":"1.3.0","date":"2026-12-01","url":"x"})" + std::string(kFeedMax, ' ');
  // An unknown field such as "extra" is ignored, but 204 is refused although it is a success
  // status. The dates of 9 and 11 characters sit on either side of the accepted 10.
  const Case cases[] = {
      {"ok",
       {200, R"({"version":"1.3.0","date":"2026-12-01","url":"https://glintry.pro/pro/","extra":[1]})"},
       ""},
      {"missing", {404, "nope"}, "checking for updates: 404 Not Found"},
      {"broken site", {500, "{}"}, "checking for updates: 500 Internal Server Error"},
      {"no content", {204, ""}, "checking for updates: 204 No Content"},
      {"not json", {200, "<html>"}, "checking for updates: "},
      {"wrong kind", {200, R"({"version":130,"date":"2026-12-01"})"}, "checking for updates: "},
      {"no version",
       {200, R"({"date":"2026-12-01","url":"u"})"},
       "checking for updates: no release described"},
      {"short date",
       {200, R"({"version":"1.3.0","date":"2026-12-1"})"},
       "checking for updates: no release described"},
      {"long date",
       {200, R"({"version":"1.3.0","date":"2026-12-01Z"})"},
       "checking for updates: no release described"},
      {"over the limit", {200, padded}, "checking for updates: unexpected EOF"},
  };
  for (const auto& c : cases) {
    // The path is the same in each round, so the new answer has to be in place before Latest asks.
    site.Route("GET", std::string(kFeedPath), c.answer);
    // The empty stop token can't be stopped, so these looks run to their end.
    auto r = Latest(feed, {});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
      EXPECT_EQ(*r, (Release{"1.3.0", "2026-12-01", "https://glintry.pro/pro/"}));
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().Message().starts_with(c.error)) << c.name << ": " << r.error().Message();
      // An expected text ending in ": " is only the prefix, because the reason after it comes from
      // the JSON reader. The prefix has 22 characters, so the message needs at least 23.
      if (c.error.ends_with(": ")) {
        EXPECT_GT(r.error().Message().size(), c.error.size()) << c.name;
      }
    }
  }
  auto seen = site.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "GET");
  // The path is written out and not taken from kFeedPath, so a change of that constant shows up
  // here.
  EXPECT_EQ(seen[0].target, "/pro/latest.json");
}

TEST(Latest, NoAnswerIsReturnedUnchanged) {
  TestSite site;
  site.Route("GET", std::string(kFeedPath), TestSite::Response{.hold = true});
  std::stop_source stop;
  // Waits for the request to arrive before stopping, so the stop lands during the look and not
  // ahead of it. Declared after the site and the stop source, the thread is joined before they go.
  std::jthread canceller([&] {
    if (site.WaitRequests(1)) stop.request_stop();
  });
  auto r = Latest(FeedURL(site.Base()), stop.get_token());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(http::ErrCanceled())) << r.error().Message();
  // Without the prefix a caller can tell a stop from a failed look.
  EXPECT_FALSE(r.error().Message().starts_with("checking for updates"));
}

}  // namespace
}  // namespace glintry::update
