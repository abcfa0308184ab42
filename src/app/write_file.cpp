// The atomic file writer.
#include "app/write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/format.h"

namespace glintry {

namespace {

constexpr int kAttempts = 100;

Error sysError(std::string_view op, const std::string& path, int code) {
  return Errorf("%s %s: %s", op, path, std::strerror(code));
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  // A bare file name has an empty parent, which could not be opened as a folder below.
  if (dir.empty()) dir = ".";
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int i = 0; i < kAttempts && fd < 0; ++i) {
    temp = (dir / ("." + path.filename().string() + "." + std::to_string(random()))).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // EEXIST means the random name is taken, so another is drawn; other errors end the search at
    // once.
    if (fd < 0 && errno != EEXIST) return Fail(sysError("open", temp, errno));
  }
  if (fd < 0) return Fail(Errorf("open %s: no free temporary name", path.string()));
  // Takes the error code as an argument, because close and unlink may overwrite errno.
  auto fail = [&](std::string_view op, int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(sysError(op, temp, code));
  };
  // The umask may have removed bits from the mode given to open.
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write", errno);
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Flushed before the rename, or a crash could leave `path` naming incomplete data.
  if (::fsync(fd) != 0) return fail("sync", errno);
  int closing = ::close(fd);
  // Keeps fail from closing the descriptor twice.
  fd = -1;
  if (closing != 0) return fail("close", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so a failed folder flush is not reported.
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return {};
}

}  // namespace glintry
