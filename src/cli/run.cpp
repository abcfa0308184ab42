// The run command: a child process between a name.running and a name.passed or name.failed event.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "alert/alert.h"
#include "base/format.h"
#include "base/posix.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "cli/signals.h"
#include "control/args.h"

extern char** environ;

namespace glintry::cli {
namespace {

// Runs `argv` with this program's environment, folder and streams; its exit status, 1 for a
// child that a signal ended.
Result<int> runChild(const std::vector<std::string>& argv) {
  std::vector<char*> list;
  for (const auto& a : argv) list.push_back(const_cast<char*>(a.c_str()));
  list.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the default handling of Ctrl-C and broken pipes, whatever ours is.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  IgnoreSignal interrupt(SIGINT);  // only the child gets Ctrl-C
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, list[0], nullptr, &attr, list.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT && argv[0].find('/') == std::string::npos) {
      return Fail(Errorf("exec: %q: executable file not found in $PATH", argv[0]));
    }
    return Fail(Errorf("fork/exec %s: %s", argv[0], posix::ErrnoText(rc)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(posix::SysError("wait", errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

Status cmdRun(Console& c, const std::vector<std::string>& args) {
  std::string* name;
  bool* quiet;
  auto set = TRY(Flags(c, "run", args, [&](FlagSet& f) {
    name = &f.String("name", "build", "the events' name: name.running, then name.passed or name.failed");
    quiet = &f.Bool("q", false, "say nothing about the app, even when it isn't running");
  }));
  if (set->Args().empty()) {
    set->ShowUsage();
    return Fail(ErrHelp);
  }
  auto send = [&](std::string_view state) {
    return Call("alert", json::Write(control::AlertArgs{.Name = alert::Name(*name, state)}));
  };
  if (auto st = send("running"); !st && !*quiet) {
    c.err << Sprintf("glintry-pro: %v; running it anyway\n", st.error());
  }
  auto code = runChild(set->Args());
  if (!code) {
    (void)send("1");
    return Fail(code.error());
  }
  (void)send(std::to_string(*code));
  if (*code == 0) return {};
  return Fail(ExitCode(*code));
}

}  // namespace glintry::cli
