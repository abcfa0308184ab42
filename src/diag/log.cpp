// The application's log places: standard error, the in-memory tail and the capped log file.
#include "diag/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/format.h"
#include "diag/debug.h"
#include "diag/detail.h"
#include "diag/tasks.h"

namespace glintry::diag {

namespace {

// Sends log lines to standard error, a memory tail and a capped file, and answers the debug
// command. StartLog installs the first two sinks before it looks for the file, so lines are kept
// even when no path or folder can be had, and then installs the list again with the file added.
// The file is measured before it joins the sinks, because that size marks where this run's lines
// begin. Log and File each guard their state with their own mutex, so threads may write at the
// same time.
constexpr std::string_view kFolder = "glintry-pro";
constexpr std::string_view kFileName = "glintry-pro.log";

class StderrWriter : public log::Sink {
 public:
  // A reader of a pipe on standard error that went away must not end the program: SIGPIPE is
  // held back for this write and a SIGPIPE it raised is taken off this thread again.
  void Write(std::string_view line) override {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // SIGPIPE does not queue: if one was waiting before this write, taking one off below would
    // swallow it, so it is left alone.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    bool broken = false;
    while (!line.empty()) {
      ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken = n < 0 && errno == EPIPE;
        break;
      }
      // write may take only part of the line: after 40 of 100 bytes the loop goes on with the
      // other 60.
      line.remove_prefix(static_cast<size_t>(n));
    }
    if (broken && !alreadyPending) {
      // The zero timeout only polls. The signal has to be taken off before the old mask comes
      // back, or it would be delivered at that moment.
      const timespec now{};
      while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // The entry's strings lie in buf, so pw_dir is copied into the returned string before buf goes
  // away. A failed lookup gives an empty string.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

// Lines may arrive in pieces: "ab" waits in partial_, and a following "c\nd" stores "abc" and
// leaves "d" waiting. Blank lines are dropped.
void Log::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  for (;;) {
    size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) break;
    partial_.append(bytes.substr(0, nl));
    bytes.remove_prefix(nl + 1);
    std::string line = std::exchange(partial_, {});
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    lines_.push_back(std::move(line));
    if (lines_.size() > max_) lines_.pop_front();
  }
  partial_.append(bytes);
}

std::vector<std::string> Log::Tail(size_t n) const {
  std::lock_guard lock(mu_);
  // Without this cap, asking for more lines than are held would step back past the start of the
  // deque.
  n = std::min(n, lines_.size());
  return {lines_.end() - static_cast<std::ptrdiff_t>(n), lines_.end()};
}

// Runs under mu_ when called from Append, and before the file is shared when called from OpenFile.
// Bytes already in the file count towards the limit.
Status File::open() {
  posix::Fd fd = TRY(posix::Open(path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, detail::kPrivateFile));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(posix::SysError("stat", path_, errno));
  fd_ = std::move(fd);
  size_ = st.st_size;
  return {};
}

Result<size_t> File::Append(std::string_view bytes) {
  std::lock_guard lock(mu_);
  // With a limit of 100 and 90 bytes in the file, 10 more still fit but 11 move it aside. An empty
  // file takes a write of whatever size, since moving it would gain nothing.
  if (size_ > 0 && size_ + static_cast<int64_t>(bytes.size()) > limit_) {
    fd_.Reset();
    // A failed move leaves the full file to be reopened; the next write tries again.
    (void)std::rename(path_.c_str(), (path_ + ".1").c_str());
    TRY_VOID(open());
  }
  if (!fd_) return Fail(posix::SysError("write", path_, EBADF));
  TRY_VOID(posix::WriteAll(fd_.get(), bytes, path_));
  size_ += static_cast<int64_t>(bytes.size());
  return bytes.size();
}

Result<std::shared_ptr<File>> OpenFile(const std::string& path, int64_t limit) {
  TRY_VOID(posix::MkdirAll(std::filesystem::path(path).parent_path(), detail::kPrivateFolder));
  // The constructor is private, which rules out make_shared; this function is a friend and may
  // call it.
  std::shared_ptr<File> f(new File(path, limit));
  TRY_VOID(f->open());
  return f;
}

Result<std::string> LogPath() {
  std::string base;
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules say.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home = homeDir();
    if (home.empty()) return Fail(Errorf("neither $XDG_CACHE_HOME nor $HOME are defined"));
    base = (std::filesystem::path(home) / ".cache").string();
  }
  return (std::filesystem::path(base) / kFolder / kFileName).lexically_normal().string();
}

std::shared_ptr<log::Sink> StderrPlace() { return std::make_shared<StderrWriter>(); }

Log& Logs() {
  static Log* logs = new Log(kTailLines);  // never destroyed: threads may log during exit
  return *logs;
}

LogStart StartLog() {
  static const std::shared_ptr<log::Sink> stderrPlace = StderrPlace();
  // The tail is never destroyed; the sink list shares it without owning it.
  std::shared_ptr<log::Sink> tail(&Logs(), [](log::Sink*) {});
  log::SetSinks({stderrPlace, tail}, log::Stamp::kTime);
  LogStart start;
  auto path = LogPath();
  if (!path) return start;
  start.path = *path;
  struct stat st {};
  if (::stat(start.path.c_str(), &st) == 0) start.size = st.st_size;
  auto file = OpenFile(start.path, kLogLimit);
  if (file) log::SetSinks({stderrPlace, tail, *file}, log::Stamp::kTime);
  return start;
}

Result<DebugAnswer> DebugCommand(std::string_view word) {
  DebugAnswer answer;
  if (word == "on" || word == "off") {
    SetDebug(word == "on");
    // Logged with Printf and not Debugf, so that switching off leaves a line too.
    log::Printf("debug logging %s", word);
  } else if (word == "stacks") {
    answer.Stacks = Stacks();
  } else if (!word.empty()) {
    return Fail(Errorf("debug: want on, off or stacks"));
  }
  // Read after the switch, so the answer tells the new state. An unknown log path leaves its field
  // empty and is no failure.
  answer.Debug = DebugOn();
  if (auto path = LogPath()) answer.LogPath = *path;
  return answer;
}

}  // namespace glintry::diag
