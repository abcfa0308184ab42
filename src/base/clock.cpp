// The real clock.
#include "base/clock.h"

#include <ctime>

#include "base/format.h"

namespace glintry {
namespace {

class SystemClock : public Clock {
 public:
  Mono Now() const override { return std::chrono::steady_clock::now(); }
  Wall WallNow() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

const Clock& Clock::System() {
  static const SystemClock clock;
  return clock;
}

std::string RFC3339(Clock::Wall t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  const long off = local.tm_gmtoff;
  if (off == 0) return out + "Z";
  const long a = off < 0 ? -off : off;
  return out + Sprintf("%s%02d:%02d", off < 0 ? "-" : "+", a / 3600, a / 60 % 60);
}

}  // namespace glintry
