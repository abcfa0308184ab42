// The atomic file writer.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "base/format.h"
#include "base/posix.h"

namespace glintry {
namespace {

// The temporary file is private to us until its mode is set, just before the rename.
constexpr mode_t kTempMode = 0600;
// How many random names to try before giving up on making the temporary file.
constexpr int kTempAttempts = 10000;

// Removes the temporary file by name on every way out; after the rename the name is gone.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.Reset();
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  Status Create(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string head = "." + target.stem().string() + "-";
    const std::string tail = target.extension().string();
    std::random_device random;
    for (int i = 0; i < kTempAttempts; ++i) {
      std::string name = (dir / (head + std::to_string(random()) + tail)).string();
      auto fd = posix::Open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kTempMode);
      if (fd) {
        fd_ = std::move(*fd);
        name_ = std::move(name);
        return {};
      }
      if (fd.error().Code() != EEXIST) return Fail(fd.error());
    }
    return Fail(Errorf("open %s: no free name for a temporary file", (dir / (head + "*" + tail)).string()));
  }

  Status Close() { return fd_.Close(name_); }
  // After the rename the name belongs to the target; there is nothing left to remove.
  void Renamed() { name_.clear(); }

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

 private:
  posix::Fd fd_;
  std::string name_;
};

// Makes the rename itself last through a power loss.
Status syncFolder(const std::filesystem::path& dir) {
  posix::Fd fd = TRY(posix::Open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto synced = posix::Fsync(fd.get(), dir.string());
  // Some file systems cannot sync a folder at all; there is nothing more to do on those.
  if (!synced && synced.error().Code() == EINVAL) return {};
  return synced;
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data, mode_t mode,
                       std::optional<mode_t> folderMode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (folderMode) TRY_VOID(posix::MkdirAll(dir, *folderMode));

  TempFile temp;
  TRY_VOID(temp.Create(path));
  TRY_VOID(posix::WriteAll(temp.fd(), data, temp.name()));
  TRY_VOID(posix::Fsync(temp.fd(), temp.name()));
  // The mode last: a process killed before the rename leaves a copy only its owner can read.
  TRY_VOID(posix::Fchmod(temp.fd(), mode, temp.name()));
  TRY_VOID(temp.Close());
  TRY_VOID(posix::Rename(temp.name(), path));
  temp.Renamed();
  return syncFolder(dir);
}

void RemoveStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds olderThan) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string head = "." + path.stem().string() + "-";
  const std::string tail = path.extension().string();
  const auto cutoff = std::filesystem::file_time_type::clock::now() - olderThan;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
      continue;
    std::string_view digits(name);
    digits = digits.substr(head.size(), digits.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // Only plain files: never a folder, and never through a link.
    std::error_code statEc;
    if (!it->is_regular_file(statEc) || it->is_symlink(statEc)) continue;
    auto written = it->last_write_time(statEc);
    if (statEc || written > cutoff) continue;
    std::filesystem::remove(it->path(), statEc);
  }
}

}  // namespace glintry
