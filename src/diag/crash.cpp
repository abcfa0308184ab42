// Crash bookkeeping across runs: running, crash.out and crash.json.
#include "diag/crash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/clock.h"
#include "base/format.h"
#include "base/log.h"
#include "base/posix.h"
#include "diag/detail.h"
#include "diag/fatal.h"

namespace glintry::diag {

namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";

// The result is a view into `s`, so it lives no longer than the text behind it. Blank input gives
// an empty view, which callers test with empty().
std::string_view trim(std::string_view s) {
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The report's error line: the first "panic: " or "fatal error: " line, else the first non-empty.
std::string firstError(std::string_view report) {
  // Only a fallback: the scan goes on past this line, because a "panic: " or "fatal error: " line
  // further down wins over it.
  std::optional<std::string_view> firstText;
  while (!report.empty()) {
    size_t nl = report.find('\n');
    std::string_view line = trim(report.substr(0, nl));
    report.remove_prefix(nl == std::string_view::npos ? report.size() : nl + 1);
    if (line.starts_with("panic: ") || line.starts_with("fatal error: ")) return std::string(line);
    if (!firstText && !line.empty()) firstText = line;
  }
  return firstText ? std::string(*firstText) : std::string();
}

// The last n lines of the log file before `start` bytes, oldest first; none when it held nothing.
std::optional<std::vector<std::string>> logTail(const std::string& path, int64_t start, size_t n) {
  auto data = detail::readFile(path);
  if (!data) return std::nullopt;
  std::string_view text(*data);
  // Clamped because the file may now be shorter than `start`; a negative `start` gives no text,
  // not a huge length after the cast.
  text =
      text.substr(0, static_cast<size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(text.size()))));
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::vector<std::string_view> lines;
  for (;;) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  size_t from = lines.size() > n ? lines.size() - n : 0;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

std::string modified(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return RFC3339(std::chrono::system_clock::from_time_t(st.st_mtime));
}

// The file's content, or nothing when it is missing or can't be read.
std::optional<std::string> readIfThere(const std::string& path) {
  auto data = detail::readFile(path);
  if (!data) return std::nullopt;
  return std::move(*data);
}

}  // namespace

// Reads what the previous run left behind before writing this run's marker and emptying crash.out;
// the other order would destroy the evidence.
Result<std::unique_ptr<Runs>> Runs::Begin(const std::string& dir, std::string_view version,
                                          const std::string& logPath, int64_t logStart) {
  TRY_VOID(posix::MkdirAll(dir, detail::kPrivateFolder));
  std::unique_ptr<Runs> runs(new Runs(dir));
  const std::string crashJSON = dir + "/crash.json";
  const std::string running = dir + "/running";
  const std::string crashOut = dir + "/crash.out";

  if (auto stored = readIfThere(crashJSON)) {
    // Qualified because inside a member function the plain name finds the method Runs::Crash.
    diag::Crash earlier;
    if (json::Read(*stored, earlier)) runs->crash_ = std::move(earlier);
  }
  std::optional<std::string> lastRun = readIfThere(running);
  std::string report = readIfThere(crashOut).value_or("");

  // The file's presence proves nothing, since each run creates it empty here; only text in it
  // means a crash.
  if (!trim(report).empty()) {
    diag::Crash c;
    // `running` still holds the version the previous run wrote there, which may differ from
    // `version`.
    c.Version = std::string(trim(lastRun.value_or("")));
    c.Error = firstError(report);
    c.Log = logTail(logPath, logStart, kCrashLogLines);
    c.Report = report.substr(0, kReportMax);
    c.At = modified(crashOut);
    // Stored before crash.out is truncated: if this write fails, Begin returns with the report
    // still in place for the next start.
    TRY_VOID(detail::writeInPlace(crashJSON, json::Write(c)));
    runs->crash_ = std::move(c);
  } else if (lastRun) {
    // End removes `running`, so finding it without a report means the run stopped without reaching
    // End.
    runs->unclean_ = modified(running);
  }

  TRY_VOID(detail::writeInPlace(running, version));
  posix::Fd out = TRY(posix::Open(crashOut, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, detail::kPrivateFile));
  // The mode given to open counts only for a newly created file, and the umask narrows it; this
  // sets it on an existing one too.
  TRY_VOID(posix::Fchmod(out.get(), detail::kPrivateFile, crashOut));
  InstallCrashHandlers();
  SetCrashOutput(out.get());
  runs->out_ = std::move(out);
  return runs;
}

// Without a clean end the report output stays registered for as long as the process lives.
Runs::~Runs() = default;

std::optional<Crash> Runs::Crash() const {
  std::lock_guard lock(mu_);
  return crash_;
}

std::optional<CrashSeen> Runs::Seen() const {
  std::lock_guard lock(mu_);
  if (!crash_) return std::nullopt;
  return CrashSeen{crash_->At, crash_->Version, crash_->Error};
}

Status Runs::Forget() {
  {
    std::lock_guard lock(mu_);
    crash_.reset();
  }
  const std::string path = dir_ + "/crash.json";
  // A file already gone counts as success. After any other failure the crash is forgotten in
  // memory, but the next Begin can load it again.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(posix::SysError("remove", path, errno));
  return {};
}

void Runs::End() {
  if (!out_) return;
  // Unregistered before the descriptor closes, so a late crash can't write to a number that has
  // since been reused.
  SetCrashOutput(-1);
  out_.Reset();
  ::unlink((dir_ + "/crash.out").c_str());
  ::unlink((dir_ + "/running").c_str());
}

// A null result means the run goes unrecorded, for want of a log path or because Begin failed;
// neither stops the program.
std::unique_ptr<Runs> BeginRun(std::string_view version, const LogStart& log) {
  if (log.path.empty()) return nullptr;
  auto runs =
      Runs::Begin(std::filesystem::path(log.path).parent_path().string(), version, log.path, log.size);
  if (!runs) {
    log::Printf("noting this run for crash reports: %v", runs.error());
    return nullptr;
  }
  if (auto c = (*runs)->Crash()) log::Printf("the last run crashed: %s", c->Error);
  return std::move(*runs);
}

}  // namespace glintry::diag
