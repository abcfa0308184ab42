// Keeping an unusable state file aside.
#include "base/keep_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/format.h"
#include "base/posix.h"

namespace glintry {
namespace {

constexpr mode_t kKeptMode = 0600;
// How many numbered names a kept file may try within one second.
constexpr int kKeptNames = 100;

std::string stamp(std::chrono::system_clock::time_point now) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

// The file's content when it is a plain file within `maxSize`; none when it must not be read.
std::optional<std::string> readable(const std::filesystem::path& path, size_t maxSize) {
  // Never through a link, never waiting for a pipe's writer.
  auto fd = posix::Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > maxSize)
    return std::nullopt;
  auto data = posix::ReadUpTo(fd->get(), maxSize, path.string());
  if (!data) return std::nullopt;
  return std::move(*data);
}

// Copies `data` to `name`, which must not exist yet; EEXIST when it does.
Status copyTo(const std::string& name, std::string_view data) {
  posix::Fd fd = TRY(posix::Open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kKeptMode));
  TRY_VOID(posix::WriteAll(fd.get(), data, name));
  TRY_VOID(posix::Fsync(fd.get(), name));
  return fd.Close(name);
}

// Renames `from` to `name` without replacing a file there; EEXIST when one is there.
Status moveTo(const std::filesystem::path& from, const std::string& name) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS)
    return Fail(posix::SysError("rename", from.string() + " " + name, errno));
  // A file system without the no-replace rename: a second name, then the first one goes.
  if (::link(from.c_str(), name.c_str()) != 0)
    return Fail(posix::SysError("rename", from.string() + " " + name, errno));
  if (::unlink(from.c_str()) != 0) return Fail(posix::SysError("remove", from.string(), errno));
  return {};
}

}  // namespace

Result<std::string> KeepAside(const std::filesystem::path& path, size_t maxSize,
                              std::chrono::system_clock::time_point now) {
  const std::optional<std::string> data = readable(path, maxSize);
  const std::string head = path.string() + ".broken-" + stamp(now);
  for (int i = 1; i <= kKeptNames; ++i) {
    std::string name = i == 1 ? head : Sprintf("%s-%d", head, i);
    auto kept = data ? copyTo(name, *data) : moveTo(path, name);
    if (!kept && kept.error().Code() == EEXIST) continue;
    if (!kept) return Fail(kept.error());
    return name;
  }
  return Fail(Errorf("open %s: no free name", head));
}

}  // namespace glintry
