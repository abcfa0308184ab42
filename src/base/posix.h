// Thin wrappers over the system calls the packages make. Each retries on EINTR where that is safe
// and fails with "<call> <subject>: <reason>", the reason in lower case ("open /x: permission
// denied"); the error carries errno as its Code().
#pragma once

#include <sys/types.h>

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
// write(2) until all of `data` is written.
Status WriteAll(int fd, std::string_view data, std::string_view name);
Status Fsync(int fd, std::string_view name);
Status Fchmod(int fd, mode_t mode, std::string_view name);
// "rename <from> <to>: <reason>".
Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes `dir` and any missing parents with `mode` (less the umask), like mkdir -p.
Status MkdirAll(const std::filesystem::path& dir, mode_t mode);

// The user's configuration folder: $XDG_CONFIG_HOME when it is absolute, else ~/.config; fails
// with "neither $XDG_CONFIG_HOME nor $HOME are defined".
Result<std::filesystem::path> UserConfigDir();

}  // namespace glintry::posix
