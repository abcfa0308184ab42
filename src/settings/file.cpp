// Reading and writing settings.json.
#include "settings/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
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
// A save takes well under this; a temporary file older than this was left by a killed save.
constexpr auto kStaleTemporary = std::chrono::minutes(1);

// The whole file; `missing` is set when it doesn't exist. A pipe or a device named settings.json
// must not hang or flood the program.
Result<std::string> readFile(const std::string& path, bool& missing) {
  auto data = posix::ReadFileUpTo(path, kMaxFileSize);
  missing = !data && data.error().Code() == ENOENT;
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
