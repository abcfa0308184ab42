// Opening the app: the running app shows its window; a stopped one is started from beside this program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "base/posix.h"
#include "cli/call.h"

extern char** environ;

namespace glintry::cli {
namespace {

namespace fs = std::filesystem;

// The application's program file, which lies beside this one.
constexpr std::string_view kAppName = "glintry-pro";

Result<fs::path> ownProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(Errorf("finding this program: %s", ec.message()));
  fs::path resolved = fs::canonical(self, ec);
  if (ec) return Fail(Errorf("finding this program: %s", ec.message()));
  return resolved;
}

// Starts `program` without arguments in a session of its own, its standard streams on /dev/null,
// and does not wait for it.
Status startDetached(const fs::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail(Errorf("fork/exec %s: %s", path, posix::ErrnoText(rc)));
  // The app outlives this program; the system's init takes it over when we exit.
  return {};
}

}  // namespace

Status OpenApp(Console&) {
  Status st = Call("open");
  if (st || !st.error().Is(ErrNotRunning)) return st;
  fs::path self = TRY(ownProgram());
  fs::path app = self.parent_path() / kAppName;
  std::error_code ec;
  fs::path resolved = fs::canonical(app, ec);
  // A glintry-pro beside us that leads back to this program is the command-line link, not the
  // app: starting it would only start us again.
  if (ec || resolved == self || !fs::is_regular_file(resolved)) {
    return Fail(Error("glintry Pro isn't beside this program; open it from your applications"));
  }
  return startDetached(app);
}

}  // namespace glintry::cli
