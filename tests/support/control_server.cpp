// The scripted control server.
#include "support/control_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace glintry::testing {

namespace {

// Waits for `fd` to be readable, looking at `stop` every 20 ms; false when stopped.
bool waitReadable(int fd, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    // A hang-up also counts as readable, so the caller's read sees the end of the stream. A
    // timeout or a failed poll just goes round again.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<ControlServer> ControlServer::Start(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, which leaves room for the terminating zero.
  if (path.size() >= sizeof addr.sun_path) return nullptr;
  std::memcpy(addr.sun_path, path.data(), path.size());
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ControlServer> s(new ControlServer);
  // Set before the thread starts, because serve() reads it without the lock.
  s->listener_ = fd;
  s->thread_ = std::jthread([raw = s.get()](std::stop_token stop) { raw->serve(stop); });
  return s;
}

ControlServer::~ControlServer() {
  // The thread must have ended before the listener is closed, or it could poll a descriptor number
  // already reused elsewhere.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

void ControlServer::Push(Reply reply) {
  std::lock_guard lock(mu_);
  replies_.push_back(std::move(reply));
}

void ControlServer::DropReplies() {
  std::lock_guard lock(mu_);
  replies_.clear();
}

std::vector<std::string> ControlServer::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

bool ControlServer::WaitHangUps(int n) {
  std::unique_lock lock(mu_);
  // The count runs from the server's start, so n is a total, not the number since the last wait.
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return hangUps_ >= n; });
}

void ControlServer::serve(std::stop_token stop) {
  while (waitReadable(listener_, stop)) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one at a time: a held one keeps later clients waiting until it hangs
    // up.
    handle(fd, stop);
    ::close(fd);
  }
}

void ControlServer::handle(int fd, std::stop_token stop) {
  std::string line;
  char c;
  while (waitReadable(fd, stop) && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  Reply reply{{"{}"}, false};
  {
    // Held only to record and dequeue, so a held connection does not block Push or Requests.
    // Recording precedes the answer, so a client that has its reply finds its request listed.
    std::lock_guard lock(mu_);
    requests_.push_back(line);
    if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  for (const auto& l : reply.lines) {
    std::string out = l + "\n";
    // Without MSG_NOSIGNAL, a client that left early would kill the test process with SIGPIPE.
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
  }
  if (!reply.hold) return;
  char buf[256];
  while (waitReadable(fd, stop)) {
    if (::read(fd, buf, sizeof buf) <= 0) {
      std::lock_guard lock(mu_);
      ++hangUps_;
      cv_.notify_all();
      return;
    }
  }
}

}  // namespace glintry::testing
