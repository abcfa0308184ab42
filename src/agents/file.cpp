// The agent tools' settings files on disk: a bounded read and the atomic rewrite with its backup.
#include "agents/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/posix.h"

namespace glintry::agents {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kPermissionBits = 0777;
constexpr size_t kReadChunk = 64 * 1024;

Error notRegular(std::string_view call, std::string_view path, mode_t mode) {
  if (S_ISDIR(mode)) return posix::SysError(call, path, EISDIR);
  return Errorf("%s %s: not a regular file", call, path);
}

}  // namespace

Result<std::optional<std::string>> read(const std::string& path) {
  // What is not a regular file is refused before it is opened, since opening some devices does
  // something; and the open doesn't block, so that a pipe swapped in meanwhile can't hold the caller.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail(notRegular("read", path, st.st_mode));
  }
  auto opened = posix::Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!opened) {
    if (opened.error().Code() == ENOENT) return std::optional<std::string>();
    return Fail(opened.error());
  }
  posix::Fd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(posix::SysError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail(notRegular("read", path, st.st_mode));
  auto tooLarge = [&](uint64_t size) {
    return Errorf("read %s: %d bytes is too large for a settings file (at most %d)", path, size,
                  kMaxSettingsFile);
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxSettingsFile) return Fail(tooLarge(st.st_size));
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  std::array<char, kReadChunk> buf;
  for (;;) {
    size_t n = TRY(posix::Read(fd.get(), buf, path));
    if (n == 0) break;
    data.append(buf.data(), n);
    // The file may have grown since it was examined.
    if (data.size() > kMaxSettingsFile) return Fail(tooLarge(data.size()));
  }
  return std::optional<std::string>(std::move(data));
}

glintry::Status write(const std::string& path, const std::optional<std::string>& old,
                      std::string_view content) {
  std::filesystem::path target = path;
  std::error_code ec;
  if (auto resolved = std::filesystem::canonical(path, ec); !ec) target = std::move(resolved);

  mode_t mode = kNewFileMode;
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Fail(notRegular("write", target.string(), st.st_mode));
    mode = st.st_mode & kPermissionBits;
  }
  if (old) {
    // Written through a rename as well, so that a link where the backup goes is replaced, not followed.
    std::filesystem::path backup = target;
    backup += kBackupSuffix;
    TRY_VOID(WriteFileAtomic(backup, *old, mode, kFolderMode));
  }
  return WriteFileAtomic(target, content, mode, kFolderMode);
}

}  // namespace glintry::agents
