// market.json: the install records, read whole and replaced atomically.
#include <cerrno>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/posix.h"
#include "market/install.h"
#include "settings/file.h"

namespace glintry::market {

namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0755;

}  // namespace

Result<std::string> Path() {
  const std::string settingsFile = TRY(settings::Path());
  return (std::filesystem::path(settingsFile).parent_path() / "market.json").string();
}

Result<std::vector<Installed>> Load(const std::string& path) {
  auto data = posix::ReadFile(path);
  if (!data) {
    if (data.error().Code() == ENOENT) return std::vector<Installed>{};
    return Fail(data.error());
  }
  std::vector<Installed> out;
  if (auto st = json::Read(*data, out); !st) return Fail(Errorf("%s: %w", path, st.error()));
  return out;
}

Status Save(const std::string& path, const std::vector<Installed>& records) {
  // Synced and renamed into place: a torn file would refuse every later install and removal.
  return WriteFileAtomic(path, json::Write(records, /*indent=*/true), kFileMode, kFolderMode);
}

}  // namespace glintry::market
