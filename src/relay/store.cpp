// hooks.json: the addresses the application owns, in the order they were added.
#include <cerrno>

#include "base/atomic_file.h"
#include "base/format.h"
#include "base/json.h"
#include "base/posix.h"
#include "relay/address.h"
#include "relay/relay.h"

namespace glintry::relay {
namespace {

// Tokens and secrets live in the file: the user's alone.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0755;

}  // namespace

Result<std::filesystem::path> Product::Path() const {
  TRY_VOID(CheckID("relay product", ID));
  return TRY(posix::UserConfigDir()) / ID / "hooks.json";
}

Result<std::vector<Hook>> Load(const std::filesystem::path& path) {
  auto data = posix::ReadFileUpTo(path, kMaxFileSize);
  if (!data) {
    if (data.error().Code() == ENOENT) return std::vector<Hook>{};
    return Fail(data.error());
  }
  std::vector<Hook> hooks;
  if (auto st = json::Read(*data, hooks); !st) return Fail(Errorf("%s: %w", path.string(), st.error()));
  return hooks;
}

Status Save(const std::filesystem::path& path, const std::vector<Hook>& hooks) {
  return WriteFileAtomic(path, json::Write(hooks, true) + "\n", kFileMode, kFolderMode);
}

}  // namespace glintry::relay
