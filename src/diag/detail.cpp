// File helpers shared by the log and the crash bookkeeping.
#include "diag/detail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/format.h"

namespace glintry::diag::detail {

namespace {
constexpr size_t kReadChunk = 64 * 1024;
}

Error sysError(std::string_view op, std::string_view path, int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Errorf("%s %s: %s", op, path, reason);
}

Status mkdirAll(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(sysError("mkdir", dir, ENOTDIR));
  }
  std::filesystem::path p(dir);
  if (p.has_parent_path() && p.parent_path() != p) TRY_VOID(mkdirAll(p.parent_path().string()));
  if (::mkdir(dir.c_str(), kPrivateFolder) != 0) {
    int code = errno;
    // Someone else may have made it in the meantime.
    if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(sysError("mkdir", dir, code));
  }
  return {};
}

Result<std::string> readFile(const std::string& path, bool* missing) {
  if (missing != nullptr) *missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    if (missing != nullptr) *missing = code == ENOENT;
    return Fail(sysError("open", path, code));
  }
  std::string data;
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return Fail(sysError("read", path, code));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(sysError("write", name, errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status writeInPlace(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return Fail(sysError("open", path, errno));
  // A file left by someone else keeps its mode on open; these files hold log lines.
  (void)::fchmod(fd, kPrivateFile);
  Status st = writeAll(fd, data, path);
  if (::close(fd) != 0 && st) st = Fail(sysError("close", path, errno));
  return st;
}

std::string rfc3339(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = buf;
  const long off = local.tm_gmtoff;
  if (off == 0) return out + "Z";
  const long a = off < 0 ? -off : off;
  return out + Sprintf("%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
}

}  // namespace glintry::diag::detail
