// Reading and writing settings.json.
#include "settings/file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/format.h"
#include "base/json.h"
#include "settings/detail.h"

namespace glintry::settings {

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kTempMode = 0600;
constexpr mode_t kFileMode = 0644;
// How many random names to try before giving up on making the temporary file.
constexpr int kTempAttempts = 10000;
constexpr size_t kReadChunk = 64 * 1024;

// The system's reason for `code`, in lower case like the rest of the messages.
std::string reasonOf(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// "<op> <path>: <reason>".
Error sysError(std::string_view op, std::string_view path, int code) {
  return Errorf("%s %s: %s", op, path, reasonOf(code));
}

// The whole file; `missing` is set when it doesn't exist.
Result<std::string> readFile(const std::string& path, bool& missing) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    missing = code == ENOENT;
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
    // Someone else may have made it in the meantime.
    if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(sysError("mkdir", dir.string(), code));
  }
  return {};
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

// Removes the temporary file by name on every way out; after the rename the name is gone.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  Status Create(const std::filesystem::path& dir) {
    std::random_device random;
    for (int i = 0; i < kTempAttempts; ++i) {
      std::string name = (dir / (".settings-" + std::to_string(random()) + ".json")).string();
      int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTempMode);
      if (fd >= 0) {
        fd_ = fd;
        name_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) return Fail(sysError("open", name, errno));
    }
    return Fail(Errorf("open %s: no free name for a temporary file", (dir / ".settings-*.json").string()));
  }

  Status Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail(sysError("close", name_, errno));
    return {};
  }

  // After the rename the name belongs to the settings file; there is nothing left to remove.
  void Renamed() { name_.clear(); }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

Result<std::string> Path() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr) home = h;
    if (home.empty()) {
      struct passwd pw {};
      struct passwd* found = nullptr;
      char buf[4096];
      if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
          found->pw_dir != nullptr) {
        home = found->pw_dir;
      }
    }
    if (home.empty()) return Fail(Errorf("neither $XDG_CONFIG_HOME nor $HOME are defined"));
    base = (std::filesystem::path(home) / ".config").string();
  }
  return (std::filesystem::path(base) / "glintry-pro" / "settings.json").lexically_normal().string();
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

  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  TRY_VOID(mkdirAll(dir));

  TempFile temp;
  TRY_VOID(temp.Create(dir));
  TRY_VOID(writeAll(temp.fd(), data, temp.name()));
  if (::fchmod(temp.fd(), kFileMode) != 0) return Fail(sysError("chmod", temp.name(), errno));
  if (::fsync(temp.fd()) != 0) return Fail(sysError("sync", temp.name(), errno));
  TRY_VOID(temp.Close());
  if (::rename(temp.name().c_str(), path.c_str()) != 0) {
    return Fail(Errorf("rename %s %s: %s", temp.name(), path, reasonOf(errno)));
  }
  temp.Renamed();
  return {};
}

}  // namespace glintry::settings
