// The system call wrappers.
#include "base/posix.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/format.h"

namespace glintry::posix {

// Wraps system calls so that failures come back as errors carrying errno, with SysError building
// the usual text. Calls that may be interrupted loop until they succeed or fail for another
// reason, and new descriptors travel as Fd, so an early return closes them. The bounded file read
// opens and checks a file, then leaves the reading to ReadUpTo, which enforces the limit by
// itself. TrimMemory walks the loaded objects and gives clean pages back to the kernel.
std::string ErrnoText(int code) {
  std::string reason = std::strerror(code);
  // The cast matters because tolower is undefined for a negative char. "Permission denied" becomes
  // "permission denied", and the rest of the text keeps its case.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error SysError(std::string_view call, std::string_view subject, int code) {
  if (subject.empty()) return SysError(call, code);
  return Error::WithCode(Sprintf("%s %s: %s", call, subject, ErrnoText(code)), code);
}

Error SysError(std::string_view call, int code) {
  return Error::WithCode(Sprintf("%s: %s", call, ErrnoText(code)), code);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken over. Without the self check above,
    // moving an Fd onto itself would close its own descriptor and leave it empty.
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

void Fd::Reset() {
  // close(2) is not retried on EINTR: Linux has released the descriptor either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status Fd::Close(std::string_view name) {
  // Ownership is given up before the close, so the destructor can't close the same number again
  // after another thread has been handed it for a new file.
  if (::close(Release()) != 0) return Fail(SysError("close", name, errno));
  return {};
}

Result<Fd> Open(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) return Fd(fd);
    if (errno != EINTR) return Fail(SysError("open", path.string(), errno));
  }
}

Result<size_t> Read(int fd, std::span<char> buf, std::string_view name) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(SysError("read", name, errno));
  }
}

Result<std::string> ReadFile(const std::filesystem::path& path) {
  constexpr size_t kChunk = 64 * 1024;
  Fd fd = TRY(Open(path, O_RDONLY | O_CLOEXEC));
  std::string data;
  std::string buf(kChunk, '\0');
  for (;;) {
    size_t n = TRY(Read(fd.get(), buf, path.string()));
    // A short read isn't the end of the file; only a read of 0 bytes is.
    if (n == 0) break;
    data.append(buf.data(), n);
  }
  return data;
}

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = kKiB * 1024;
  // Picks the largest unit that divides the size exactly, so no limit is shown rounded: 1048576
  // gives "1 MiB", 2048 gives "2 KiB", and 1536 stays "1536 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return Sprintf("%d MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return Sprintf("%d KiB", bytes / kKiB);
  return Sprintf("%d bytes", bytes);
}

Result<std::string> ReadUpTo(int fd, size_t maxSize, std::string_view name, Longer longer) {
  constexpr size_t kChunk = 64 * 1024;
  std::string data;
  // One byte of room beyond a small limit lets a single read reveal a file that is too long: with
  // a limit of 10, the buffer holds 11 bytes, and getting all 11 is a failure.
  std::string buf(std::min(kChunk, maxSize + 1), '\0');
  for (;;) {
    // Keeping the head, nothing past the limit is read; else the byte past it tells a longer file.
    size_t want = longer == Longer::kKeepHead ? std::min(buf.size(), maxSize - data.size()) : buf.size();
    // Reached only with kKeepHead, once `data` holds `maxSize` bytes; a limit of 0 returns at once
    // without reading.
    if (want == 0) return data;
    size_t n = TRY(Read(fd, std::span(buf).first(want), name));
    if (n == 0) return data;
    // Checked before appending, so `data` never grows past `maxSize`, and a file that is too long
    // yields an error instead of a cut text.
    if (data.size() + n > maxSize) return Fail(Errorf("read %s: larger than %s", name, SizeText(maxSize)));
    data.append(buf.data(), n);
  }
}

Result<std::string> ReadFileUpTo(const std::filesystem::path& path, size_t maxSize, Streams streams,
                                 Longer longer) {
  const std::string name = path.string();
  // Without O_NONBLOCK, opening a pipe waits for a writer; O_NOCTTY keeps a terminal from becoming
  // ours.
  const int wait = streams == Streams::kRefuse ? O_NONBLOCK : 0;
  Fd fd = TRY(Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | wait));
  struct stat st {};
  // The checks ask the open descriptor, not the path, so they describe the very file that is read
  // even if the name is given to another one meanwhile.
  if (::fstat(fd.get(), &st) != 0) return Fail(SysError("stat", name, errno));
  // A folder can be opened read-only, so it has to be turned away here; EISDIR gives the same
  // message whatever `streams` says.
  if (S_ISDIR(st.st_mode)) return Fail(SysError("read", name, EISDIR));
  if (!S_ISREG(st.st_mode) && streams == Streams::kRefuse)
    return Fail(Errorf("read %s: not a regular file", name));
  // Refused before a byte is read; the reading checks again, as the file may grow meanwhile.
  if (longer == Longer::kFail && S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) > maxSize)
    return Fail(Errorf("read %s: larger than %s", name, SizeText(maxSize)));
  return ReadUpTo(fd.get(), maxSize, name, longer);
}

Status WriteAll(int fd, std::string_view data, std::string_view name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(SysError("write", name, errno));
    // The kernel may take only part of the data, so the loop goes on with what is left. On a
    // failure, an earlier part may already have been written. Empty data makes no call and
    // succeeds.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status Fsync(int fd, std::string_view name) {
  if (::fsync(fd) != 0) return Fail(SysError("sync", name, errno));
  return {};
}

Status Fchmod(int fd, mode_t mode, std::string_view name) {
  if (::fchmod(fd, mode) != 0) return Fail(SysError("chmod", name, errno));
  return {};
}

Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Saved first, since building the message below may change errno.
    int code = errno;
    return Fail(
        Error::WithCode(Sprintf("rename %s %s: %s", from.string(), to.string(), ErrnoText(code)), code));
  }
  return {};
}

Status MkdirAll(const std::filesystem::path& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    // stat follows symbolic links, so a link to a folder counts as the folder. Its mode is left as
    // it is.
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(SysError("mkdir", dir.string(), ENOTDIR));
  }
  // Recursion goes up until it meets a folder that exists, then makes the missing ones on the way
  // back: for "/a/b/c" with only "/a" present, "/a/b" and then "/a/b/c". The root is its own
  // parent and a bare name such as "a" has none, so both end the climb.
  if (dir.has_parent_path() && dir.parent_path() != dir) TRY_VOID(MkdirAll(dir.parent_path(), mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    int code = errno;
    // Someone else may have made it in the meantime.
    if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(SysError("mkdir", dir.string(), code));
  }
  return {};
}

Result<std::array<Fd, 2>> Pipe(int flags) {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), flags) != 0) return Fail(SysError("pipe2", errno));
  return std::array<Fd, 2>{Fd(fds[0]), Fd(fds[1])};
}

Result<Fd> Socket(int domain, int type, int protocol) {
  int fd = ::socket(domain, type, protocol);
  if (fd < 0) return Fail(SysError("socket", errno));
  return Fd(fd);
}

Result<int> Fcntl(int fd, int cmd, int arg) {
  for (;;) {
    int rc = ::fcntl(fd, cmd, arg);
    if (rc >= 0) return rc;
    if (errno != EINTR) return Fail(SysError("fcntl", errno));
  }
}

Status SetNonBlocking(int fd, bool on) {
  int flags = TRY(Fcntl(fd, F_GETFL));
  int want = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  // Only O_NONBLOCK changes, as the other status flags are carried over, and the second call is
  // skipped when the flag is already as wanted.
  if (want != flags) TRY_VOID(Fcntl(fd, F_SETFL, want));
  return {};
}

Status SetSockOpt(int fd, int level, int name, int value) {
  if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return Fail(SysError("setsockopt", errno));
  return {};
}

Result<int> GetSockOpt(int fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(fd, level, name, &value, &len) != 0) return Fail(SysError("getsockopt", errno));
  return value;
}

Result<size_t> Send(int fd, std::span<const char> data, int flags) {
  for (;;) {
    ssize_t n = ::send(fd, data.data(), data.size(), flags);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(SysError("write", errno));
  }
}

Result<size_t> Recv(int fd, std::span<char> buf, int flags) {
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), flags);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(SysError("read", errno));
  }
}

Result<int> Poll(std::span<pollfd> fds, std::chrono::milliseconds timeout) {
  using std::chrono::steady_clock;
  const bool endless = timeout.count() < 0;
  // Fixed once before the loop, so that repeated interruptions can't stretch the wait beyond
  // `timeout`.
  const auto deadline = steady_clock::now() + (endless ? std::chrono::milliseconds(0) : timeout);
  for (;;) {
    int wait = -1;
    if (!endless) {
      // Rounded up, because 0.4 ms left would otherwise become 0 and end the wait early. A
      // deadline already past is clamped to 0, which still checks the descriptors once; a negative
      // value would make poll wait without end.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
      wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
    }
    int n = ::poll(fds.data(), fds.size(), wait);
    if (n >= 0) return n;
    if (errno != EINTR) return Fail(SysError("poll", errno));
  }
}

Result<std::filesystem::path> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  std::string home;
  // An empty HOME is treated like a missing one, and the password database is asked instead.
  if (const char* h = std::getenv("HOME"); h != nullptr) home = h;
  if (home.empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 also when the user has no entry, so `found` must be checked too. The
    // folder name lies in `buf` and is copied into `home` before `buf` goes away.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return Fail(Error("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  return std::filesystem::path(home) / ".config";
}

namespace {

// An object whose code the loader patched in place (text relocations) would lose the patches.
bool patchedInPlace(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    // Program headers hold addresses relative to where the object was loaded, so the load base is
    // added to reach the dynamic table in memory.
    const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    for (; dyn->d_tag != DT_NULL; ++dyn) {
      if (dyn->d_tag == DT_TEXTREL) return true;
      // Text relocations can be announced by their own tag or by a bit in DT_FLAGS, so either one
      // counts.
      if (dyn->d_tag == DT_FLAGS && (dyn->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

}  // namespace

void TrimMemory(Trim scope) {
  // The first object dl_iterate_phdr reports is the program itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        const bool every = *static_cast<Trim*>(data) == Trim::kEveryObject;
        // The kernel's vDSO is no file to read its pages from again.
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.starts_with("linux-vdso") || (every && patchedInPlace(info))) return 0;
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          // Only segments that are never written: a written page of a private mapping would be
          // read again from the file, losing what was written.
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
          // The start is rounded up and the end down, so only pages lying wholly inside the
          // segment are dropped. With 4096-byte pages, 0x1234 to 0x5678 becomes 0x2000 to 0x5000;
          // a segment that covers no whole page fails the test below.
          const uintptr_t start = (info->dlpi_addr + ph.p_vaddr + page - 1) & ~(page - 1);
          const uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
          if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        }
        // A non-zero result stops the walk, so kProgram ends after the first object.
        return every ? 0 : 1;
      },
      &scope);
  ::malloc_trim(0);
}

}  // namespace glintry::posix
