// Opening the control socket, accepting connections and serving one request on each.
#include "control/server.h"

#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "control/give_back.h"
#include "control/scan.h"
#include "diag/tasks.h"

namespace glintry::control {

namespace {

using Clock = std::chrono::steady_clock;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kSocketMode = 0600;
// Connections past maxConnections wait here until one ends; the kernel keeps it to
// net.core.somaxconn.
constexpr int kBacklog = 4096;
// How long the accept task rests when the process has no descriptor left for a new connection.
constexpr auto kOutOfFiles = std::chrono::milliseconds(100);
// Giving memory back walks the allocator's whole heap, so a run of large requests does it at most
// this often; the last of them still gets its turn when the wait is over.
constexpr auto kTrimEvery = std::chrono::seconds(1);

Error sysError(std::string_view call, std::string_view subject) {
  return posix::SysError(call, subject, errno);
}

Result<posix::Fd> eventFd() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Fail(posix::SysError("eventfd", errno));
  return posix::Fd(fd);
}

void signal(const posix::Fd& fd) {
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd.get(), &one, sizeof one);
}

void drain(const posix::Fd& fd) {
  uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(fd.get(), &count, sizeof count);
}

Status connectTo(int fd, const sockaddr_un& addr) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return {};
    if (errno != EINTR) return Fail(posix::SysError("connect", errno));
  }
}

// Another process answers at the path.
bool answered(const sockaddr_un& addr) {
  auto fd = posix::Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd && connectTo(fd->get(), addr).has_value();
}

// The runtime folder must be the user's own and closed to everyone else: whoever can write in it
// can put a socket of their own where the command line looks for ours.
Status checkFolder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return Fail(sysError("lstat", dir.string()));
  if (S_ISLNK(st.st_mode)) return Fail(Errorf("runtime folder %s is a symbolic link", dir.string()));
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("runtime folder %s is not a folder", dir.string()));
  if (st.st_uid != ::geteuid()) {
    return Fail(Errorf("runtime folder %s belongs to user %d, not to you", dir.string(), st.st_uid));
  }
  if ((st.st_mode & 022) != 0) {
    return Fail(
        Errorf("runtime folder %s can be written by others (mode %04o)", dir.string(), st.st_mode & 07777));
  }
  return {};
}

// Removes a socket left at `path`; a file of any other kind stays and fails the start.
Status removeStale(const std::string& path, bool mustBeSocket) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Fail(sysError("lstat", path));
  }
  if (!S_ISSOCK(st.st_mode)) {
    if (!mustBeSocket) return {};
    return Fail(Errorf("%s is not a socket; leaving it alone", path));
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(sysError("remove", path));
  return {};
}

bool runtimeFolder(const std::filesystem::path& dir) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run == nullptr || *run == '\0') return false;
  return std::filesystem::path(run).lexically_normal() == dir.lexically_normal();
}

}  // namespace

Result<std::unique_ptr<Server>> Listen(std::stop_token stop, std::string path, Handler handler,
                                       Limits limits) {
  const sockaddr_un addr = TRY(UnixAddress(path));
  if (answered(addr)) return Fail(ErrListening);

  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  TRY_VOID(posix::MkdirAll(dir, kFolderMode));
  if (runtimeFolder(dir)) TRY_VOID(checkFolder(dir));
  TRY_VOID(removeStale(path, true));

  const std::string temp = Sprintf("%s.%d", path, ::getpid());
  const sockaddr_un tempAddr = TRY(UnixAddress(temp));
  (void)removeStale(temp, false);
  posix::Fd fd = TRY(posix::Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&tempAddr), sizeof tempAddr) != 0) {
    return Fail(Errorf("listen unix %s: bind: %s", temp, posix::ErrnoText(errno)));
  }
  auto undo = [&](Error e) -> Result<std::unique_ptr<Server>> {
    fd.Reset();
    ::unlink(temp.c_str());
    return Fail(std::move(e));
  };
  if (::listen(fd.get(), kBacklog) != 0)
    return undo(Errorf("listen unix %s: %s", temp, posix::ErrnoText(errno)));
  if (::chmod(temp.c_str(), kSocketMode) != 0) return undo(sysError("chmod", temp));
  if (auto moved = posix::Rename(temp, path); !moved) return undo(moved.error());

  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return undo(sysError("lstat", path));

  std::unique_ptr<Server> s(new Server(std::move(path), std::move(handler), std::move(limits)));
  s->listener_ = std::move(fd);
  s->dev_ = st.st_dev;
  s->ino_ = st.st_ino;
  auto stopFd = eventFd();
  auto reapFd = eventFd();
  if (!stopFd || !reapFd) {
    ::unlink(s->path_.c_str());
    return Fail(stopFd ? reapFd.error() : stopFd.error());
  }
  s->stopFd_ = std::move(*stopFd);
  s->reapFd_ = std::move(*reapFd);
  auto hangUps = HangUps::Start();
  if (!hangUps) {
    ::unlink(s->path_.c_str());
    return Fail(hangUps.error());
  }
  s->hangUps_ = std::move(*hangUps);
  Server* self = s.get();
  s->onStop_.emplace(stop, [self] {
    self->stop_.request_stop();
    signal(self->stopFd_);
  });
  s->acceptor_ = std::jthread([self] { self->acceptLoop(); });
  return s;
}

Server::Server(std::string path, Handler handler, Limits limits)
    : path_(std::move(path)), handler_(std::move(handler)), limits_(std::move(limits)) {}

Server::~Server() { Close(); }

void Server::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  stop_.request_stop();
  if (stopFd_) signal(stopFd_);
  if (acceptor_.joinable()) acceptor_.join();
  listener_.Reset();
  // Another process may have put its own socket in place since: that one is not ours to remove.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  cv_.notify_all();
  std::list<std::thread> workers;
  std::vector<std::thread> retired;
  std::deque<std::unique_ptr<Conn>> unserved;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
    retired.swap(retired_);
    unserved.swap(queue_);
  }
  for (auto& t : workers) t.join();
  for (auto& t : retired) t.join();
  active_.fetch_sub(static_cast<int>(unserved.size()));
  unserved.clear();  // closed without an answer, as a shut-down closes a request not yet read
  hangUps_.reset();
}

void Server::joinRetired() {
  std::vector<std::thread> retired;
  {
    std::lock_guard lock(mu_);
    retired.swap(retired_);
  }
  for (auto& t : retired) t.join();
}

void Server::dispatch(std::unique_ptr<Conn> c) {
  std::lock_guard lock(mu_);
  if (closed_) {
    active_.fetch_sub(1);
    return;
  }
  queue_.push_back(std::move(c));
  if (idle_ >= queue_.size()) {
    cv_.notify_one();
    return;
  }
  ++idle_;  // the new task is free until it takes its first connection
  workers_.emplace_back([this] { work(); });
}

void Server::work() {
  diag::Task task("control connection");
  std::unique_lock lock(mu_);
  for (;;) {
    // This task counts in idle_ here: from its start, or from the end of its last connection.
    if (!cv_.wait_for(lock, limits_.idleTask, [&] { return closed_ || !queue_.empty(); })) {
      --idle_;
      const auto me = std::this_thread::get_id();
      for (auto it = workers_.begin(); it != workers_.end(); ++it) {
        if (it->get_id() != me) continue;
        retired_.push_back(std::move(*it));
        workers_.erase(it);
        signal(reapFd_);
        break;
      }
      return;
    }
    if (closed_) {
      --idle_;
      return;
    }
    std::unique_ptr<Conn> c = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    serve(*c);
    c.reset();
    lock.lock();
  }
}

void Server::acceptLoop() {
  diag::Task task("control socket");
  const uid_t me = ::geteuid();
  Clock::time_point lastTrim{};
  // When memory is next given back; max() while nothing asks for it.
  constexpr Clock::time_point kNoTrim = Clock::time_point::max();
  Clock::time_point trimAt = kNoTrim;
  for (;;) {
    if (detail::giveBackWanted.exchange(false) && trimAt == kNoTrim)
      trimAt = std::max(Clock::now(), lastTrim + kTrimEvery);
    auto wait = std::chrono::milliseconds(-1);
    if (trimAt != kNoTrim) {
      if (Clock::now() >= trimAt) {
        ::malloc_trim(0);  // every arena, not only the main heap's top
        lastTrim = Clock::now();
        trimAt = kNoTrim;
      } else {
        wait = std::chrono::ceil<std::chrono::milliseconds>(trimAt - Clock::now());
      }
    }
    // Only the accept task adds to active_, so at the cap it stays there until a connection ends,
    // which wakes this task; meanwhile new connections wait in the listen backlog.
    const bool full = active_.load() >= limits_.maxConnections;
    std::array<pollfd, 3> fds{pollfd{full ? -1 : listener_.get(), POLLIN, 0},
                              pollfd{stopFd_.get(), POLLIN, 0}, pollfd{reapFd_.get(), POLLIN, 0}};
    if (!posix::Poll(fds, wait)) return;
    if (fds[1].revents != 0) return;
    if (fds[2].revents != 0) {
      drain(reapFd_);
      joinRetired();
    }
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        log::Printf("control socket: accept: %s", posix::ErrnoText(errno));
        std::array<pollfd, 1> pause{pollfd{stopFd_.get(), POLLIN, 0}};
        (void)posix::Poll(pause, std::chrono::duration_cast<std::chrono::milliseconds>(kOutOfFiles));
        continue;
      }
      return;
    }
    posix::Fd conn(fd);
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) continue;
    if (peer.uid != me && peer.uid != 0) {
      log::Debugf("control socket: refused a connection from user %d", peer.uid);
      continue;
    }
    active_.fetch_add(1);
    dispatch(std::make_unique<Conn>(Conn{std::move(conn), Clock::now()}));
  }
}

}  // namespace glintry::control
