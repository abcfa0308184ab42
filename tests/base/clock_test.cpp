// Wall times as local RFC 3339 text, in zones east and west of UTC, and read back from such text.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace glintry {
namespace {

// Sets TZ until the end of the scope.
class Zone {
 public:
  explicit Zone(const char* tz) {
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Zone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, so the destructor removes the variable instead of leaving it
  // blank.
  std::optional<std::string> old_;
};

TEST(RFC3339, LocalTimeWithItsOffset) {
  struct Case {
    const char* tz;
    std::string want;
  };
  // 2020-06-01 12:00:00.75 UTC: the fraction is dropped, never rounded up.
  const auto t = std::chrono::system_clock::from_time_t(1591012800) + std::chrono::milliseconds(750);
  // In a POSIX TZ the sign counts hours west of UTC, the reverse of the printed offset: EST-10
  // prints +10:00, and NST+3:30 gives 12:00 − 3:30 = 08:30.
  const Case cases[] = {
      {"UTC0", "2020-06-01T12:00:00Z"},
      {"EST-10", "2020-06-01T22:00:00+10:00"},
      {"NST+3:30", "2020-06-01T08:30:00-03:30"},
      {"XYZ+11", "2020-06-01T01:00:00-11:00"},
  };
  for (const auto& c : cases) {
    Zone zone(c.tz);
    EXPECT_EQ(RFC3339(t), c.want) << c.tz;
  }
}

TEST(Times, ReadsAndWritesRFC3339) {
  struct Case {
    std::string text;
    bool ok;
    int64_t seconds;
  };
  // The first three are one instant: 13:04:05 less ten hours and 22:04:05 plus five are both
  // 03:04:05 UTC. Refused are a blank in place of the T, a missing offset, a day the month lacks
  // and an offset without its colon.
  const std::vector<Case> cases = {
      {"2026-01-02T03:04:05Z", true, 1767323045},
      {"2026-01-02T13:04:05+10:00", true, 1767323045},
      {"2026-01-01T22:04:05-05:00", true, 1767323045},
      {"2026-01-02T03:04:05.75Z", true, 1767323045},
      {"2026-01-02 03:04:05Z", false, 0},
      {"2026-01-02T03:04:05", false, 0},
      {"2026-02-30T03:04:05Z", false, 0},
      {"2026-01-02T03:04:05+1000", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseTime(c.text);
    ASSERT_EQ(t.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count(), c.seconds);
    // RFC3339 drops the fraction, so the round trip is compared in whole seconds.
    auto back = ParseTime(RFC3339(*t));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*back), std::chrono::floor<std::chrono::seconds>(*t));
  }
}

}  // namespace
}  // namespace glintry
