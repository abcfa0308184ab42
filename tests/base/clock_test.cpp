// Wall times as local RFC 3339 text, in zones east and west of UTC.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace glintry {
namespace {

// Sets TZ until the end of the scope.
class Zone {
 public:
  explicit Zone(const char* tz) {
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
  std::optional<std::string> old_;
};

TEST(RFC3339, LocalTimeWithItsOffset) {
  struct Case {
    const char* tz;
    std::string want;
  };
  // 2020-06-01 12:00:00.75 UTC: the fraction is dropped, never rounded up.
  const auto t = std::chrono::system_clock::from_time_t(1591012800) + std::chrono::milliseconds(750);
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

}  // namespace
}  // namespace glintry
