// The devices record's "checked" time, written in the local time zone of the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/clock.h"
#include "engine/engine.h"
#include "settings/settings.h"

namespace glintry::engine {
namespace {

using namespace std::chrono_literals;

// Sets TZ for the life of the guard and puts the old one back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ"); old != nullptr) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(Devices, CheckedIsRFC3339InTheLocalZone) {
  // 2024-01-15 12:30:45 UTC and 2024-07-15 12:30:45 UTC.
  const Clock::Wall winter{1705321845s}, summer{1721046645s};
  struct Case {
    const char* zone;
    Clock::Wall at;
    std::string want;
  };
  const Case cases[] = {
      {"UTC", winter, "2024-01-15T12:30:45Z"},
      {"Europe/Berlin", winter, "2024-01-15T13:30:45+01:00"},
      {"Europe/Berlin", summer, "2024-07-15T14:30:45+02:00"},
      {"Asia/Kolkata", winter, "2024-01-15T18:00:45+05:30"},
      {"America/St_Johns", winter, "2024-01-15T09:00:45-03:30"},
      {"Pacific/Kiritimati", winter, "2024-01-16T02:30:45+14:00"},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    ManualClock clock(c.at);
    Engine e(settings::Default().Equaliser, nullptr, clock);
    e.UseFake("");
    ASSERT_TRUE(e.Start()) << c.zone;
    const std::string got = e.Devices().Checked;
    e.Stop();
    EXPECT_EQ(got, c.want) << c.zone;
  }
}

}  // namespace
}  // namespace glintry::engine
