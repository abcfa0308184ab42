// The agent tools' settings files on disk: a bounded read and the atomic rewrite with its backup.
#include "agents/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/format.h"

namespace glintry::agents {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kPermissionBits = 0777;
constexpr int kTempAttempts = 100;
constexpr size_t kReadChunk = 64 * 1024;

std::string reasonOf(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error sysError(std::string_view op, std::string_view path, int code) {
  return Errorf("%s %s: %s", op, path, reasonOf(code));
}

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(sysError("write", name, errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Makes `dir` and any missing parents with mode 0755.
Status mkdirAll(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(sysError("mkdir", dir.string(), ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) TRY_VOID(mkdirAll(dir.parent_path()));
  if (::mkdir(dir.c_str(), kFolderMode) != 0) {
    int code = errno;
    if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(sysError("mkdir", dir.string(), code));
  }
  return {};
}

// Replaces `path` with `data` through a hidden temporary file beside it ("." + name + "." + a random
// suffix), flushed to disk before the rename and removed on every failure. A link at `path` itself
// is replaced, never followed.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int i = 0; i < kTempAttempts && fd < 0; ++i) {
    temp = (dir / ("." + target.filename().string() + "." + std::to_string(random()))).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Fail(sysError("open", temp, errno));
  }
  if (fd < 0) return Fail(Errorf("open %s: no free name for a temporary file", temp));
  Fd file(fd);
  auto written = [&]() -> Status {
    TRY_VOID(writeAll(file.get(), data, temp));
    if (::fchmod(file.get(), mode) != 0) return Fail(sysError("chmod", temp, errno));
    if (::fsync(file.get()) != 0) return Fail(sysError("sync", temp, errno));
    if (::close(file.release()) != 0) return Fail(sysError("close", temp, errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      return Fail(Errorf("rename %s %s: %s", temp, path, reasonOf(errno)));
    }
    return {};
  }();
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace

Result<std::optional<std::string>> read(const std::string& path) {
  // What is not a regular file is refused before it is opened, since opening some devices does
  // something; and the open doesn't block, so that a pipe swapped in meanwhile can't hold the caller.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return Fail(sysError("read", path, EISDIR));
    return Fail(Errorf("read %s: not a regular file", path));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Fail(sysError("open", path, errno));
  }
  Fd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(sysError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(sysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("read %s: not a regular file", path));
  auto tooLarge = [&](size_t size) {
    return Errorf("read %s: %d bytes is too large for a settings file (at most %d)", path, size, kMaxSettingsFile);
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxSettingsFile) return Fail(tooLarge(static_cast<size_t>(st.st_size)));
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(sysError("read", path, errno));
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file may have grown since it was examined.
    if (data.size() > kMaxSettingsFile) return Fail(tooLarge(data.size()));
  }
  return std::optional<std::string>(std::move(data));
}

Status write(const std::string& path, const std::optional<std::string>& old, std::string_view content) {
  std::string target = path;
  std::error_code ec;
  if (auto resolved = std::filesystem::canonical(path, ec); !ec) target = resolved.string();

  mode_t mode = kNewFileMode;
  if (struct stat st {}; ::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Fail(Errorf("write %s: not a regular file", target));
    mode = st.st_mode & kPermissionBits;
  }
  std::filesystem::path dir = std::filesystem::path(target).parent_path();
  if (!dir.empty()) TRY_VOID(mkdirAll(dir));
  if (old) TRY_VOID(WriteFileAtomic(target + std::string(kBackupSuffix), *old, mode));
  return WriteFileAtomic(target, content, mode);
}

}  // namespace glintry::agents
