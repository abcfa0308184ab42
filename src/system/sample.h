// One reading of the computer's load and the threshold state that turns readings into alert
// events. Pure: the time of a reading is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace glintry::system {

// How far (percentage points, or degrees) a measure must fall below its threshold to be normal again.
inline constexpr double kMargin = 5;
// How long the CPU mean must stay at or above its threshold before it counts as high.
inline constexpr auto kSustained = std::chrono::seconds(10);
// How often the service reads the computer, and how often it looks for new sensors.
inline constexpr auto kInterval = std::chrono::seconds(1);
inline constexpr auto kSensorScan = std::chrono::minutes(1);
// Sensor readings outside (0, kHottest) are taken for broken sensors.
inline constexpr double kHottest = 150;

struct Sample {
  std::vector<double> Cores{};  // busy fraction per core, 0 to 1
  double Memory = 0;            // share of memory in use, 0 to 1
  double Temperature = 0;       // hottest valid sensor, °C; 0 for none

  // The mean of the cores, 0 without any.
  double CPU() const;

  friend bool operator==(const Sample&, const Sample&) = default;
};

constexpr auto JsonFields(std::type_identity<Sample>) {
  return std::tuple{json::F("cores", &Sample::Cores), json::F("memory", &Sample::Memory),
                    json::F("temperature", &Sample::Temperature)};
}

// The thresholds, in percent and degrees; 0 switches one off.
struct Limits {
  int64_t CPU = 90;
  int64_t Memory = 90;
  int64_t Temperature = 90;
};

// The high or normal state of each measure between readings.
class Watch {
 public:
  // The events this reading crosses, in the order cpu, memory, temperature, at most one each.
  std::vector<std::string> Check(const Sample& s, const Limits& l, Clock::Mono at);

 private:
  bool cpuHigh_ = false;
  bool memoryHigh_ = false;
  bool temperatureHigh_ = false;
  std::optional<Clock::Mono> cpuSince_;  // since when the CPU mean has been over without a break
};

}  // namespace glintry::system
