// The checked socket calls.
#include "openrgb/socket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace glintry::openrgb::net {
namespace {

#ifdef MSG_NOSIGNAL
// MSG_DONTWAIT keeps a send from blocking even on a blocking descriptor; MSG_NOSIGNAL turns a
// write to a closed connection into EPIPE instead of a SIGPIPE that would end the process.
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
constexpr int kSendFlags = MSG_DONTWAIT;
#endif

int pollMillis(Deadline deadline) {
  // Rounded up so that 0.3 ms left polls for 1 ms; rounding down to 0 would report a timeout
  // before the deadline.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // A passed deadline becomes 0, a single check without waiting, because poll takes a negative
  // timeout as no limit.
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

}  // namespace

Result<posix::Fd> Socket(int family, int type, int protocol) {
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail(posix::SysError("socket", errno));
  return posix::Fd(fd);
}

Status SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(posix::SysError("fcntl", errno));
  // Starts from the flags just read so that the other status flags survive.
  flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  if (::fcntl(fd, F_SETFL, flags) != 0) return Fail(posix::SysError("fcntl", errno));
  return {};
}

Status SetOption(int fd, int level, int name, int value) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
    return Fail(posix::SysError("setsockopt", errno));
  return {};
}

Result<bool> Connect(int fd, const sockaddr* addr, socklen_t len) {
  if (::connect(fd, addr, len) == 0) return true;
  // Interrupted, a connect goes on in the background just as a non-blocking one does.
  if (errno == EINPROGRESS || errno == EINTR) return false;
  return Fail(posix::SysError("connect", errno));
}

Result<int> PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call no longer sees the same failure.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
    return Fail(posix::SysError("getsockopt", errno));
  return err;
}

Result<bool> Wait(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The timeout is worked out again on each pass, so repeated signals cannot stretch the wait
    // past the deadline.
    int n = ::poll(&p, 1, pollMillis(deadline));
    // Also true for POLLERR or POLLHUP, which poll reports unasked; the caller's next socket call
    // shows which.
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return Fail(posix::SysError("poll", errno));
  }
}

Result<size_t> Recv(int fd, std::span<uint8_t> buf, std::string_view call) {
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(posix::SysError(call, errno));
  }
}

Result<size_t> Send(int fd, std::span<const uint8_t> data, std::string_view call, std::string_view subject) {
  for (;;) {
    ssize_t n = ::send(fd, data.data(), data.size(), kSendFlags);
    // May be less than data.size(); the caller has to send the rest.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(posix::SysError(call, subject, errno));
  }
}

Result<size_t> Unsent(int fd) {
  int n = 0;
  // Bytes sent but not yet acknowledged are left out, so 0 does not mean the peer has them.
  if (::ioctl(fd, SIOCOUTQNSD, &n) != 0) return Fail(posix::SysError("ioctl", errno));
  return static_cast<size_t>(std::max(n, 0));
}

Status Shutdown(int fd) {
  // The descriptor stays open; closing it is left to its owner.
  if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) return Fail(posix::SysError("shutdown", errno));
  return {};
}

}  // namespace glintry::openrgb::net
