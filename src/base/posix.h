// Thin wrappers over the system calls the packages make. Each retries on EINTR where that is safe
// and fails with "<call> <subject>: <reason>", the reason in lower case ("open /x: permission
// denied"); the error carries errno as its Code().
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::posix {

// The system's reason for `code` in lower case, like the rest of the messages.
std::string ErrnoText(int code);
// "<call> <subject>: <reason>", or "<call>: <reason>" without a subject; Code() is `code`.
Error SysError(std::string_view call, std::string_view subject, int code);
Error SysError(std::string_view call, int code);

// An open file descriptor, closed when it goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, ignoring the outcome (for read-only files and ways out after a failure).
  void Reset();
  // Closes now and reports a failure as "close <name>: <reason>" (for files that were written).
  Status Close(std::string_view name);

 private:
  int fd_ = -1;
};

// open(2); `path` also names the file in the message.
Result<Fd> Open(const std::filesystem::path& path, int flags, mode_t mode = 0);
// One read(2) of at most `buf.size()` bytes; 0 at the end of the file.
Result<size_t> Read(int fd, std::span<char> buf, std::string_view name);
// The whole content of the file at `path`; a missing file fails with Code() ENOENT.
Result<std::string> ReadFile(const std::filesystem::path& path);
// What the bounded reads do with more than `maxSize` bytes: fail, or keep the first `maxSize` and
// leave the rest unread (a reader that looks only at the start of a file, or that tells one too
// long by the byte past its own limit).
enum class Longer { kFail, kKeepHead };
// The rest of an open file when it is at most `maxSize` bytes, else "read <name>: larger than N
// MiB" (or KiB, or bytes) once more than that has come, or its head with kKeepHead.
Result<std::string> ReadUpTo(int fd, size_t maxSize, std::string_view name, Longer longer = Longer::kFail);
// What ReadFileUpTo does with a pipe, a device or a socket: refuses it (state files, which only a
// plain file can hold), or reads it as a stream (a file named on a command line, which may be a
// pipe the user feeds).
enum class Streams { kRefuse, kRead };
// The whole content of the file at `path` when it holds at most `maxSize` bytes, so that a pipe or
// a device under that name can't flood the caller: "read <path>: larger than N MiB" (or KiB, or
// bytes); a folder fails with "read <path>: is a directory". With kRefuse the file is opened
// without waiting for a writer and read only when it is a plain file, else "read <path>: not a
// regular file". A missing file fails with Code() ENOENT. With kKeepHead a longer file gives its
// first `maxSize` bytes instead.
Result<std::string> ReadFileUpTo(const std::filesystem::path& path, size_t maxSize,
                                 Streams streams = Streams::kRefuse, Longer longer = Longer::kFail);
// "N MiB", "N KiB" or "N bytes": a size limit as messages name it.
std::string SizeText(size_t bytes);
// write(2) until all of `data` is written.
Status WriteAll(int fd, std::string_view data, std::string_view name);
Status Fsync(int fd, std::string_view name);
Status Fchmod(int fd, mode_t mode, std::string_view name);
// "rename <from> <to>: <reason>".
Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes `dir` and any missing parents with `mode` (less the umask), like mkdir -p.
Status MkdirAll(const std::filesystem::path& dir, mode_t mode);

// pipe2(2): the reading end first.
Result<std::array<Fd, 2>> Pipe(int flags);

// Sockets. The calls name only themselves ("socket: <reason>"); the caller adds what it was
// reaching, as in "dial tcp 127.0.0.1:6742: connect: connection refused".
Result<Fd> Socket(int domain, int type, int protocol);
// fcntl(2) with an integer argument; the call's own result.
Result<int> Fcntl(int fd, int cmd, int arg = 0);
// Turns O_NONBLOCK on or off.
Status SetNonBlocking(int fd, bool on);
// setsockopt(2) / getsockopt(2) of an integer option.
Status SetSockOpt(int fd, int level, int name, int value);
Result<int> GetSockOpt(int fd, int level, int name);
// One send(2) / recv(2), named "write" and "read" in messages as a stream's calls are; a send may
// write less than asked, a recv of 0 is the peer's end.
Result<size_t> Send(int fd, std::span<const char> data, int flags);
Result<size_t> Recv(int fd, std::span<char> buf, int flags);

// poll(2) for at most `timeout` (a negative one waits without end); the number of ready
// descriptors, 0 when the time ran out. An interrupted wait goes on for the time left.
Result<int> Poll(std::span<pollfd> fds, std::chrono::milliseconds timeout);
// The user's configuration folder: $XDG_CONFIG_HOME when it is absolute, else ~/.config; fails
// with "neither $XDG_CONFIG_HOME nor $HOME are defined".
Result<std::filesystem::path> UserConfigDir();

// Whose code pages TrimMemory hands back: the program's own, or also every shared library's (after
// a part of the program that used many of them has gone).
enum class Trim { kProgram, kEveryObject };
// Hands back what start-up left behind in a process that runs for long: the pages of this
// program's code and read-only data that are mapped now, which come back from the file page by
// page as they are used again, and the free memory the allocator keeps. Nothing is lost; the pages
// still in use are faulted in again at once.
void TrimMemory(Trim scope = Trim::kProgram);

}  // namespace glintry::posix
