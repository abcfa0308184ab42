// The shared hang-up watcher: one epoll set of the connections being served, read when they stir.
#include "control/hangups.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <vector>

#include "diag/tasks.h"

namespace glintry::control {

namespace {

// The epoll data of the task's own wake-up; watch ids start at 1.
constexpr uint64_t kWakeID = 0;
// One wait takes at most this many events; descriptors beyond them stay ready, as the set is
// level-triggered, and come with a later wait.
constexpr int kEvents = 64;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The newline is remembered between calls, so the answer doesn't depend on how the bytes were
// split: after "\r\n" a further space already counts as the sign.
bool Trailer::Ends(char c) {
  if (newline_) return true;
  if (c == '\n') {
    newline_ = true;
    return false;
  }
  return !space(c);
}

Result<std::unique_ptr<HangUps>> HangUps::Start() {
  std::unique_ptr<HangUps> h(new HangUps());
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return Fail(posix::SysError("epoll_create1", errno));
  h->epoll_ = posix::Fd(ep);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return Fail(posix::SysError("eventfd", errno));
  h->wake_ = posix::Fd(wake);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeID;
  if (::epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev) != 0) return Fail(posix::SysError("epoll_ctl", errno));
  // Started last, because run() uses both descriptors at once; the raw pointer holds since the
  // object stays on the heap and its destructor joins the task.
  h->task_ = std::jthread([self = h.get()] { self->run(); });
  return h;
}

HangUps::~HangUps() {
  uint64_t one = 1;
  // The task blocks in epoll_wait without a time-out, so only this readable eventfd brings it to
  // its return; the join would hang otherwise.
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  if (task_.joinable()) task_.join();
}

Result<uint64_t> HangUps::Watch(int fd, std::string_view rest, std::stop_source cancel) {
  Trailer trailer;
  // These bytes have already left the socket, so epoll would never report them.
  for (char c : rest) {
    if (trailer.Ends(c)) {
      cancel.request_stop();
      return uint64_t{0};
    }
  }
  std::lock_guard lock(mu_);
  const uint64_t id = next_++;
  // The entry goes in before the descriptor is added, both under mu_, so an event that fires at
  // once finds it.
  entries_.emplace(id, Entry{fd, trailer, std::move(cancel)});
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.u64 = id;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
    entries_.erase(id);
    return Fail(posix::SysError("epoll_ctl", errno));
  }
  return id;
}

void HangUps::Forget(uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(mu_);
  // The task drops an entry itself once it has seen the sign, so a missing id is normal here.
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
  entries_.erase(it);
}

// Drains the socket until EAGAIN, the one outcome that means no sign yet. A lone "\n" is consumed
// and noted in the trailer, and the watch goes on.
bool HangUps::signalled(Entry& e) {
  std::array<char, 512> buf{};
  for (;;) {
    auto n = posix::Recv(e.fd, buf, MSG_DONTWAIT);
    if (!n) {
      if (n.error().Code() == EINTR) continue;
      return n.error().Code() != EAGAIN;
    }
    if (*n == 0) return true;
    for (size_t i = 0; i < *n; ++i) {
      if (e.trailer.Ends(buf[i])) return true;
    }
  }
}

void HangUps::run() {
  diag::Task task("control hang-up watcher");
  std::array<epoll_event, kEvents> events{};
  std::vector<std::stop_source> cancels;
  for (;;) {
    int n = ::epoll_wait(epoll_.get(), events.data(), kEvents, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    cancels.clear();
    {
      std::lock_guard lock(mu_);
      for (int i = 0; i < n; ++i) {
        // A copy: the kernel's event record is packed, so its id is not aligned for a reference.
        const uint64_t id = events[i].data.u64;
        if (id == kWakeID) return;
        // An event of a watch forgotten since the wait returned is stale: its id is gone.
        auto it = entries_.find(id);
        if (it == entries_.end() || !signalled(it->second)) continue;
        (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
        // Moved out because the entry goes now, while the stop is requested only after the lock is
        // released.
        cancels.push_back(std::move(it->second.cancel));
        entries_.erase(it);
      }
    }
    for (auto& c : cancels) c.request_stop();
  }
}

}  // namespace glintry::control
