// Reading and writing settings.json.
#include "settings/file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/json.h"
#include "base/posix.h"
#include "settings/detail.h"

namespace glintry::settings {

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr size_t kReadChunk = 64 * 1024;
// Far above any real settings file; a larger one is not ours.
constexpr size_t kMaxSize = 8 << 20;
// A save takes well under this; a temporary file older than this was left by a killed save.
constexpr auto kStaleTemporary = std::chrono::minutes(1);

// The whole file; `missing` is set when it doesn't exist. Only a plain file is read, and only up
// to kMaxSize: a pipe or a device named settings.json must not hang or flood the program.
Result<std::string> readFile(const std::string& path, bool& missing) {
  // Without O_NONBLOCK, opening a pipe waits for a writer.
  auto fd = posix::Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  missing = !fd && fd.error().Code() == ENOENT;
  if (!fd) return Fail(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return Fail(posix::SysError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(posix::SysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("read %s: not a regular file", path));
  const auto tooLarge = [&] { return Fail(Errorf("read %s: larger than %d MB", path, kMaxSize >> 20)); };
  if (st.st_size > static_cast<off_t>(kMaxSize)) return tooLarge();
  std::string data;
  char buf[kReadChunk];
  for (;;) {
    size_t n = TRY(posix::Read(fd->get(), buf, path));
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (data.size() + n > kMaxSize) return tooLarge();
    data.append(buf, n);
  }
  return data;
}

}  // namespace

Result<std::string> Path() {
  auto base = TRY(posix::UserConfigDir());
  return (base / "glintry-pro" / "settings.json").lexically_normal().string();
}

namespace detail {

Result<Parsed> parse(std::string_view bytes) {
  Parsed out{Default(), {}};
  TRY_VOID(json::Read(bytes, out.settings));
  if (out.settings.Version > Version) {
    return Fail(
        Error::Wrap(Sprintf("written by a newer glintry Pro (format %d)", out.settings.Version), ErrNewer));
  }
  out.settings.Version = Version;
  out.repaired = out.settings.Repair();
  return out;
}

}  // namespace detail

Loaded Load(const std::string& path) {
  Loaded out{Default(), {}, std::nullopt};
  RemoveStaleTemporaries(path, kStaleTemporary);
  bool missing = false;
  auto data = readFile(path, missing);
  if (!data) {
    if (!missing) out.error = data.error();
    return out;
  }
  auto parsed = detail::parse(*data);
  if (!parsed) {
    out.error = Errorf("%s: %w", path, parsed.error());
    return out;
  }
  out.settings = std::move(parsed->settings);
  out.repaired = std::move(parsed->repaired);
  return out;
}

Status Save(const std::string& path, const Settings& s) {
  TRY_VOID(s.Check());
  Settings copy = s;
  copy.Version = Version;
  std::string data = json::Write(copy, /*indent=*/true);
  data += '\n';

  return WriteFileAtomic(path, data, kFileMode, kFolderMode);
}

}  // namespace glintry::settings
