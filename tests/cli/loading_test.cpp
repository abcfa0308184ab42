// Which shared libraries the built program loads, as the dynamic loader reports them: a command
// that only sends a request loads none of the libraries that engine mode alone needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/control_server.h"
#include "support/files.h"

extern char** environ;

namespace glintry::cli {
namespace {

// The loader's trace of every library it opens for one run of the program with `args`.
std::string loaderTrace(const testing::TempFolder& dir, const std::vector<std::string>& args) {
  std::vector<std::string> env{"LD_DEBUG=files", "XDG_RUNTIME_DIR=" + dir.path().string(),
                               "XDG_CONFIG_HOME=" + (dir / "config").string()};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (!v.starts_with("LD_DEBUG") && !v.starts_with("XDG_")) env.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = GLINTRY_CLI_PATH;
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "trace").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return testing::ReadFile(dir / "trace");
}

TEST(Loading, ARequestLoadsNoLibraryOnlyEngineModeNeeds) {
  testing::TempFolder dir("glintry-loading");
  // Nobody listens: the command still runs its whole road up to the socket.
  const std::string trace = loaderTrace(dir, {"status"});
  ASSERT_NE(trace.find("file=libc.so.6"), std::string::npos) << "no loader trace:\n" << trace;
  // The sound server's library and what it pulls in, the USB HID library and the service's own.
  const char* engineOnly[] = {"libpulse",  "libsndfile", "libdbus", "libX11",   "libsystemd",
                              "libhidapi", "libudev",    "libcurl", "libsodium"};
  for (const char* lib : engineOnly) EXPECT_EQ(trace.find(lib), std::string::npos) << lib << " is loaded";
}

}  // namespace
}  // namespace glintry::cli
