// Reading the computer's load from a Linux /proc and /sys tree under a root folder ("/" for this
// machine, a folder of fixture files in tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/posix.h"
#include "system/sample.h"

namespace glintry::system {

// One core's clock ticks from /proc/stat: its number, the busy ones and all of them.
struct CoreTimes {
  int64_t ID = 0;
  uint64_t Busy = 0;
  uint64_t Total = 0;
};

// The "cpuN" lines of /proc/stat, in file order, into `out` (its storage is reused). False when
// there is none or one can't be read.
bool ParseStat(std::string_view text, std::vector<CoreTimes>& out);
// The share of memory in use from /proc/meminfo (1 - MemAvailable / MemTotal); none when either is
// missing or MemTotal is 0.
std::optional<double> ParseMeminfo(std::string_view text);
// A sensor file's millidegrees as degrees; none when it isn't a whole number.
std::optional<double> ParseMillidegrees(std::string_view text);

// Reads samples. The per-core loads are the share of busy ticks since the previous Read, the first
// time since the meter was made. The files stay open between readings and are read again from
// their start, as /proc and /sys make them anew on every read from the start. Not safe for
// concurrent use: one task owns a meter.
class Meter {
 public:
  explicit Meter(const std::filesystem::path& root = "/");

  // Fills `out`, reusing its storage; allocates nothing once its buffers have grown. Fails only
  // when the per-core times can't be read or the set of cores changed since the previous Read
  // (which then starts again from this one); memory and temperature that can't be read are 0.
  Status Read(Sample& out);
  // Looks for the temperature sensors again (the first Read looks once): sensors come and go as
  // modules load and disks are plugged in.
  void FindSensors();

 private:
  double temperature();

  std::filesystem::path root_;
  // A file kept open between readings; opened again after a failed read.
  struct Source {
    std::string path;
    posix::Fd fd;
  };
  // The whole file into buf_, reusing its storage; false when it can't be opened or read.
  bool read(Source& src);

  Source stat_;
  Source meminfo_;
  std::vector<Source> sensors_;  // temperature files, millidegrees each
  bool found_ = false;           // whether the sensors were looked for
  std::string buf_;
  std::vector<CoreTimes> prev_;
  std::vector<CoreTimes> now_;
  bool primed_ = false;
};

}  // namespace glintry::system
