// The real clock, the waits of the manual one, and wall times as RFC 3339 text.
#include "base/clock.h"

#include <charconv>
#include <ctime>

#include "base/format.h"

namespace glintry {
namespace {

// Supplies a real and a hand-driven time source, and converts wall times to and from text. The
// real clock sleeps on a condition variable that nothing notifies, so the deadline or the stop
// token ends its wait. Sleepers of the manual clock enter their deadlines in a set guarded by mu_,
// and they, NextWake and WaitSleepers all wait on changed_. A caller can thus wait for a sleeper
// to register before it moves the time. ParseTime reads strictly from left to right and applies
// the offset last.
class SystemClock : public Clock {
 public:
  Mono Now() const override { return std::chrono::steady_clock::now(); }
  Wall WallNow() const override { return std::chrono::system_clock::now(); }
  bool SleepUntil(Mono deadline, std::stop_token stop) const override {
    std::mutex mu;
    std::condition_variable_any never;
    std::unique_lock lock(mu);
    never.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

// Reads exactly `n` digits at `at`.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + n, out);
  return ec == std::errc{} && p == s.data() + at + n;
}

}  // namespace

const Clock& Clock::System() {
  static const SystemClock clock;
  return clock;
}

bool ManualClock::SleepUntil(Mono deadline, std::stop_token stop) const {
  std::unique_lock lock(mu_);
  auto me = sleepers_.insert(deadline);
  changed_.notify_all();  // tells NextWake there is a sleeper
  // The wait returns the condition's own value, so a sleeper whose deadline has come gets true
  // even when a stop was requested as well.
  bool reached = changed_.wait(lock, stop, [&] { return mono_ >= deadline; });
  sleepers_.erase(me);
  return reached;
}

std::optional<Clock::Mono> ManualClock::NextWake(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // Real time on purpose: this guards a test against a sleeper that never comes.
  auto until = std::chrono::steady_clock::now() + limit;
  // A sleeper whose deadline has passed is on its way out and does not count.
  auto waiting = [&] { return sleepers_.upper_bound(mono_); };
  if (!changed_.wait_until(lock, until, [&] { return waiting() != sleepers_.end(); })) return std::nullopt;
  // The lock is still held here, so the deadline just found cannot be erased before it is read.
  return *waiting();
}

bool ManualClock::WaitSleepers(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  auto until = std::chrono::steady_clock::now() + limit;
  return changed_.wait_until(lock, until, [&] {
    return static_cast<size_t>(std::distance(sleepers_.upper_bound(mono_), sleepers_.end())) >= count;
  });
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
  // The sign is split off first so that both parts print positive: -12600 seconds gives "-03:30".
  const long a = off < 0 ? -off : off;
  return out + Sprintf("%s%02d:%02d", off < 0 ? "-" : "+", a / 3600, a / 60 % 60);
}

std::optional<Clock::Wall> ParseTime(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // The length test must come before the first s[4], since the checks after it index without
  // looking.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  size_t at = 19;
  std::chrono::nanoseconds frac{0};
  if (at < s.size() && s[at] == '.') {
    ++at;
    size_t begin = at;
    // The first digit is worth 100 ms, so ".25" adds 200 ms and 50 ms. After nine digits the scale
    // is 0 and further digits add nothing.
    int64_t scale = 100'000'000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      frac += std::chrono::nanoseconds((s[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    if (at == begin) return std::nullopt;
  }
  long offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh = 0, om = 0;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // A leap second, 60, is accepted and rolls over into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - seconds(offset);
  return time_point_cast<Clock::Wall::duration>(t + frac);
}

}  // namespace glintry
