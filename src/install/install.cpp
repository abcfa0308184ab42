// Checking, making and removing the command-line program's link.
#include "install/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "base/format.h"
#include "base/posix.h"

namespace glintry::install {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kProbeMode = 0600;

std::string userDir(const std::string& home) { return (fs::path(home) / ".local" / "bin").string(); }

std::vector<std::string> dirs(const std::string& home, const Folders& folders) {
  return {folders.system, userDir(home)};
}

std::string at(const std::string& folder, std::string_view name) {
  return (fs::path(folder) / name).string();
}

std::optional<std::string> linkTarget(const std::string& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target.string();
}

// A link whose stored target is exactly this command-line program.
bool ours(const std::string& path, const std::string& cli) { return linkTarget(path) == cli; }

// A link that leads to this command-line program, also through a target relative to the link's
// folder, as a package makes its link so that it holds wherever the package is unpacked.
bool leadsTo(const std::string& path, const std::string& cli) {
  const auto target = linkTarget(path);
  if (!target) return false;
  const fs::path full = fs::path(path).parent_path() / *target;  // an absolute target replaces
  return full.lexically_normal() == fs::path(cli).lexically_normal();
}

// A link left by another copy of the application, or one that leads nowhere.
bool stale(const std::string& path, const std::string& cli) {
  const auto target = linkTarget(path);
  if (!target) return false;
  if (fs::path(*target).filename() == fs::path(cli).filename()) return true;
  const fs::path resolved = fs::path(path).parent_path() / *target;  // an absolute target replaces
  struct stat st {};
  return ::stat(resolved.c_str(), &st) != 0;
}

std::string randomDigits() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::to_string(gen());
}

bool writable(const std::string& folder) {
  const std::string probe = at(folder, ".glintry-" + randomDigits());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kProbeMode);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

bool sameFold(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

Status found(const std::string& folder, bool packaged) {
  return {.Installed = true, .Packaged = packaged, .Dir = folder, .OnPath = onPath(folder)};
}

// Puts the link in place in one step: made under a hidden name beside it, then renamed to its name
// only if nothing has taken that name meanwhile, so a file of the user's is never replaced.
glintry::Status makeLink(const std::string& cli, const std::string& link, const std::string& folder) {
  const std::string temp = at(folder, ".glintry-pro." + randomDigits());
  if (::symlink(cli.c_str(), temp.c_str()) != 0) {
    return Fail(Errorf("symlink %s %s: %s", cli, link, posix::ErrnoText(errno)));
  }
  int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, link.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {
    // A file system without the no-replace rename: a hard link to the new link is just as strict.
    rc = ::linkat(AT_FDCWD, temp.c_str(), AT_FDCWD, link.c_str(), 0);
  }
  const int err = errno;
  ::unlink(temp.c_str());
  if (rc == 0) return {};
  if (err == EEXIST) return Fail(Errorf("%s is already there and isn't glintry Pro's", link));
  return Fail(Errorf("symlink %s %s: %s", cli, link, posix::ErrnoText(err)));
}

}  // namespace

bool onPath(std::string_view folder) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || *path == '\0') return false;
  const std::string want = clean(folder);
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    if (sameFold(clean(rest.substr(0, colon)), want)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

Status Check(const std::string& home, const std::string& cli, const Folders& folders) {
  const std::string first(Names.front());
  if (leadsTo(at(folders.package, first), cli)) return found(folders.package, true);
  const auto candidates = dirs(home, folders);
  for (const auto& folder : candidates) {
    if (ours(at(folder, first), cli)) return found(folder, false);
  }
  for (const auto& folder : candidates) {
    if (writable(folder)) return {.Dir = folder, .OnPath = onPath(folder)};
  }
  return {.Dir = candidates.back(), .OnPath = onPath(candidates.back())};
}

Result<Status> Install(const std::string& home, const std::string& cli, const Folders& folders) {
  // A relative path would be read from the link's own folder and lead somewhere else.
  if (!fs::path(cli).is_absolute()) {
    return Fail(Errorf("the command-line program isn't beside the app: %s", "its path is unknown"));
  }
  if (struct stat st{}; ::stat(cli.c_str(), &st) != 0) {
    return Fail(
        Errorf("the command-line program isn't beside the app: %w", posix::SysError("stat", cli, errno)));
  }
  if (Status now = Check(home, cli, folders); now.Installed) return now;

  std::string folder = folders.system;
  if (!writable(folder)) {
    folder = userDir(home);
    TRY_VOID(posix::MkdirAll(folder, kFolderMode));
    if (!writable(folder)) return Fail(Error("neither /usr/local/bin nor ~/.local/bin can be written"));
  }
  for (std::string_view name : Names) {
    const std::string link = at(folder, name);
    if (struct stat st{}; ::lstat(link.c_str(), &st) == 0) {
      if (!stale(link, cli)) return Fail(Errorf("%s is already there and isn't glintry Pro's", link));
      ::unlink(link.c_str());
    }
    TRY_VOID(makeLink(cli, link, folder));
  }
  return Check(home, cli, folders);
}

glintry::Status Remove(const std::string& home, const std::string& cli, const Folders& folders) {
  for (const auto& folder : dirs(home, folders)) {
    for (std::string_view name : Names) {
      const std::string link = at(folder, name);
      if (!ours(link, cli)) continue;
      if (::unlink(link.c_str()) != 0 && errno != ENOENT) return Fail(posix::SysError("remove", link, errno));
    }
  }
  return {};
}

}  // namespace glintry::install
