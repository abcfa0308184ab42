// A /proc and /sys tree of fixture files that the readers are pointed at.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace glintry::system::testing {

class Root {
 public:
  explicit Root(std::string_view prefix = "glintry-sysroot") : dir_(prefix) {}

  const std::filesystem::path& path() const { return dir_.path(); }

  // /proc/stat with each core's (busy, idle) ticks; busy is split over user, system and irq, idle
  // over idle and iowait, as a kernel counts them.
  void Stat(const std::vector<std::pair<uint64_t, uint64_t>>& cores) {
    uint64_t busy = 0, idle = 0;
    std::string lines;
    for (size_t i = 0; i < cores.size(); ++i) {
      const auto [b, d] = cores[i];
      busy += b;
      idle += d;
      lines += "cpu" + std::to_string(i) + " " + std::to_string(b / 2) + " 0 " +
               std::to_string(b - b / 2 - b / 4) + " " + std::to_string(d - d / 4) + " " +
               std::to_string(d / 4) + " " + std::to_string(b / 4) + " 0 0 0 0\n";
    }
    write("proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\n" +
                           lines + "intr 12345 0 0\nctxt 987654\nbtime 1700000000\n");
  }
  // /proc/meminfo with the share in use.
  void Memory(double used) {
    const uint64_t total = 16'000'000;
    const auto available = static_cast<uint64_t>(static_cast<double>(total) * (1 - used));
    write("proc/meminfo", "MemTotal:       " + std::to_string(total) + " kB\nMemFree:         123456 kB\n" +
                              "MemAvailable:   " + std::to_string(available) +
                              " kB\nBuffers:          1000 kB\n");
  }
  // A hwmon sensor file in millidegrees.
  void Hwmon(const std::string& device, const std::string& sensor, const std::string& text) {
    write("sys/class/hwmon/" + device + "/" + sensor + "_input", text);
    write("sys/class/hwmon/" + device + "/name", device + "\n");
  }
  void Thermal(const std::string& zone, const std::string& text) {
    write("sys/class/thermal/" + zone + "/temp", text);
  }
  void Remove(const std::string& rel) { std::filesystem::remove_all(dir_.path() / rel); }

  void write(const std::string& rel, const std::string& data) {
    std::filesystem::create_directories((dir_.path() / rel).parent_path());
    glintry::testing::WriteFile(dir_.path() / rel, data);
  }

 private:
  glintry::testing::TempFolder dir_;
};

}  // namespace glintry::system::testing
