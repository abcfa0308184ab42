// The Linux readers: /proc/stat, /proc/meminfo and the hwmon and thermal sensors under /sys.
// Numbers are read with from_chars, which no locale can turn to a decimal comma.
#include "system/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "base/format.h"

namespace glintry::system {

namespace {

namespace fs = std::filesystem;

// The first read buffer; a larger file grows it once.
constexpr size_t kFirstBuffer = 16 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Reads an unsigned number at the front of `s` after blanks, and moves `s` past it.
bool takeNumber(std::string_view& s, uint64_t& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

// The kilobytes of a meminfo line's value ("   16314020 kB").
std::optional<uint64_t> kilobytes(std::string_view value) {
  uint64_t v = 0;
  if (!takeNumber(value, v)) return std::nullopt;
  return v;
}

}  // namespace

bool ParseStat(std::string_view text, std::vector<CoreTimes>& out) {
  out.clear();
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // "cpu " is the sum of all cores; each core is "cpu" and its number.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    line.remove_prefix(3);
    uint64_t id = 0;
    if (!takeNumber(line, id)) return false;
    // user nice system idle iowait irq softirq steal; guest time is counted in user and nice.
    std::array<uint64_t, 8> f{};
    size_t got = 0;
    while (got < f.size() && takeNumber(line, f[got])) ++got;
    if (got < 4) return false;
    uint64_t total = 0;
    for (size_t i = 0; i < got; ++i) total += f[i];
    const uint64_t idle = f[3] + f[4];
    out.push_back({static_cast<int64_t>(id), total - idle, total});
  }
  return !out.empty();
}

std::optional<double> ParseMeminfo(std::string_view text) {
  std::optional<uint64_t> total, available;
  while (!text.empty() && !(total && available)) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.starts_with("MemTotal:")) total = kilobytes(line.substr(9));
    if (line.starts_with("MemAvailable:")) available = kilobytes(line.substr(13));
  }
  if (!total || !available || *total == 0) return std::nullopt;
  const double used = 1 - static_cast<double>(*available) / static_cast<double>(*total);
  return std::clamp(used, 0.0, 1.0);
}

std::optional<double> ParseMillidegrees(std::string_view text) {
  text = trim(text);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return static_cast<double>(v) / 1000;
}

Meter::Meter(const fs::path& root)
    : root_(root), stat_{(root / "proc/stat").string(), {}}, meminfo_{(root / "proc/meminfo").string(), {}} {
  if (read(stat_)) primed_ = ParseStat(buf_, prev_);
}

bool Meter::read(Source& src) {
  // A file removed since it was opened is gone even while it stays readable through the open
  // descriptor (a file in a tree of fixtures; what /sys removes fails its reads instead).
  struct stat st {};
  if (src.fd && (::fstat(src.fd.get(), &st) != 0 || st.st_nlink == 0)) src.fd.Reset();
  if (!src.fd) {
    src.fd = posix::Fd(::open(src.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!src.fd) return false;
  }
  if (buf_.capacity() < kFirstBuffer) buf_.reserve(kFirstBuffer);
  buf_.resize(buf_.capacity());
  size_t n = 0;
  for (;;) {
    if (n == buf_.size()) buf_.resize(buf_.size() * 2);
    ssize_t got = ::pread(src.fd.get(), buf_.data() + n, buf_.size() - n, static_cast<off_t>(n));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // A device that went away fails its reads: the next reading opens the file again.
      src.fd.Reset();
      buf_.clear();
      return false;
    }
    n += static_cast<size_t>(got);
    // A short read is the end: regular files, /proc's sequence files and /sys attributes all fill
    // what is asked while they have more.
    if (n < buf_.size()) break;
  }
  buf_.resize(n);
  return true;
}

void Meter::FindSensors() {
  found_ = true;
  sensors_.clear();
  std::error_code ec;
  // Every hwmon sensor first; the thermal zones only when there is no hwmon sensor at all (they
  // mostly repeat what hwmon shows).
  for (const auto& dev : fs::directory_iterator(root_ / "sys/class/hwmon", ec)) {
    std::error_code inner;
    for (const auto& f : fs::directory_iterator(dev.path(), inner)) {
      const std::string name = f.path().filename().string();
      if (name.starts_with("temp") && name.ends_with("_input")) sensors_.push_back({f.path().string(), {}});
    }
  }
  if (sensors_.empty()) {
    for (const auto& zone : fs::directory_iterator(root_ / "sys/class/thermal", ec)) {
      if (zone.path().filename().string().starts_with("thermal_zone"))
        sensors_.push_back({(zone.path() / "temp").string(), {}});
    }
  }
  std::sort(sensors_.begin(), sensors_.end(),
            [](const Source& a, const Source& b) { return a.path < b.path; });
}

double Meter::temperature() {
  if (!found_) FindSensors();
  double hottest = 0;
  for (auto& sensor : sensors_) {
    if (!read(sensor)) continue;
    auto deg = ParseMillidegrees(buf_);
    if (deg && *deg > 0 && *deg < kHottest) hottest = std::max(hottest, *deg);
  }
  return hottest;
}

Status Meter::Read(Sample& out) {
  if (!read(stat_) || !ParseStat(buf_, now_)) {
    stat_.fd.Reset();
    return Fail(Errorf("read %s: no per-core times", stat_.path));
  }
  const bool same = primed_ && prev_.size() == now_.size() &&
                    std::equal(prev_.begin(), prev_.end(), now_.begin(),
                               [](const CoreTimes& a, const CoreTimes& b) { return a.ID == b.ID; });
  std::swap(prev_, now_);
  if (!same) {
    // A first reading, or a core went off or on line: this one is the new baseline.
    primed_ = true;
    return Fail(Errorf("read %s: the cores changed", stat_.path));
  }
  out.Cores.resize(prev_.size());
  for (size_t i = 0; i < prev_.size(); ++i) {
    const CoreTimes& a = now_[i];  // the previous reading, after the swap
    const CoreTimes& b = prev_[i];
    double busy = 0;
    if (b.Total > a.Total && b.Busy >= a.Busy) {
      busy = static_cast<double>(b.Busy - a.Busy) / static_cast<double>(b.Total - a.Total);
    }
    out.Cores[i] = std::clamp(busy, 0.0, 1.0);
  }
  out.Memory = read(meminfo_) ? ParseMeminfo(buf_).value_or(0) : 0;
  out.Temperature = temperature();
  return {};
}

}  // namespace glintry::system
