// The socket calls of the client, each checked: a failure is an error carrying errno as its Code()
// and printed as "<call>: <reason>" (or "<call> <subject>: <reason>"), as the client's messages
// print it. EINTR is retried wherever that is safe.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/posix.h"

namespace glintry::openrgb::net {

using Deadline = std::chrono::steady_clock::time_point;

Result<posix::Fd> Socket(int family, int type, int protocol);
Status SetNonBlocking(int fd, bool on);
Status SetOption(int fd, int level, int name, int value);
// Starts connecting; true when connected at once, false when it goes on in the background.
Result<bool> Connect(int fd, const sockaddr* addr, socklen_t len);
// The outcome of a background connect, as the errno it gives (0: connected).
Result<int> PendingError(int fd);
// Waits until fd is ready for `events` or the deadline passes (false).
Result<bool> Wait(int fd, short events, Deadline deadline);
// One recv; 0 at the end of the stream. Failures print as "<call>: <reason>".
Result<size_t> Recv(int fd, std::span<uint8_t> buf, std::string_view call);
// One send of what the kernel takes now; EAGAIN fails like any other errno. Failures print as
// "<call> <subject>: <reason>".
Result<size_t> Send(int fd, std::span<const uint8_t> data, std::string_view call, std::string_view subject);
// Bytes written but not yet sent by the kernel.
Result<size_t> Unsent(int fd);
// Stops both directions; a connection the peer already ended is no failure.
Status Shutdown(int fd);

}  // namespace glintry::openrgb::net
