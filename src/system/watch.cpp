// The threshold logic: high on crossing (the CPU only after staying over), normal again below the
// threshold less the margin.
#include <numeric>

#include "system/sample.h"

namespace glintry::system {

// The early 0 avoids 0/0, whose NaN would fail every comparison in Check.
double Sample::CPU() const {
  if (Cores.empty()) return 0;
  return std::accumulate(Cores.begin(), Cores.end(), 0.0) / static_cast<double>(Cores.size());
}

// Between a threshold and kMargin below it the state holds: with a limit of 90, memory turns high
// at 90, stays high at 85 and is normal at 84.
std::vector<std::string> Watch::Check(const Sample& s, const Limits& l, Clock::Mono at) {
  std::vector<std::string> out;
  const double c = s.CPU() * 100;
  const double m = s.Memory * 100;
  const double t = s.Temperature;
  const auto lc = static_cast<double>(l.CPU);
  const auto lm = static_cast<double>(l.Memory);
  const auto lt = static_cast<double>(l.Temperature);

  const bool cpuOver = l.CPU > 0 && c >= lc;
  if (!cpuOver) {
    // A single reading below the threshold starts the ten seconds over.
    cpuSince_.reset();
  } else if (!cpuSince_) {
    cpuSince_ = at;
  }
  // cpuOver comes first because cpuSince_ holds a time only while it is true.
  if (cpuOver && at - *cpuSince_ >= kSustained && !cpuHigh_) {
    cpuHigh_ = true;
    out.emplace_back("cpu.high");
  } else if (cpuHigh_ && (l.CPU == 0 || c < lc - kMargin)) {
    cpuHigh_ = false;
    out.emplace_back("cpu.normal");
  }

  if (l.Memory > 0 && m >= lm && !memoryHigh_) {
    memoryHigh_ = true;
    out.emplace_back("memory.high");
  } else if (memoryHigh_ && (l.Memory == 0 || m < lm - kMargin)) {
    memoryHigh_ = false;
    out.emplace_back("memory.normal");
  }

  // A temperature of 0 means no sensor, so it changes nothing unless the limit is 0, which ends a
  // high state.
  if (t > 0 && l.Temperature > 0 && t >= lt && !temperatureHigh_) {
    temperatureHigh_ = true;
    out.emplace_back("temperature.high");
  } else if (temperatureHigh_ && (l.Temperature == 0 || (t > 0 && t < lt - kMargin))) {
    temperatureHigh_ = false;
    out.emplace_back("temperature.normal");
  }
  return out;
}

}  // namespace glintry::system
