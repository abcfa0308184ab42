// The built program as a process: its exit status and streams, run's child and Ctrl-C, and
// opening the app with nothing else on the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/control_server.h"
#include "support/exec_args.h"
#include "support/files.h"

namespace glintry::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ControlServer;
using testing::ReadFile;

constexpr auto kLimit = 60s;

struct Finished {
  int status = -1;  // the raw wait status
  std::string out, err;
  bool exited() const { return WIFEXITED(status); }
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

class Process : public ::testing::Test {
 protected:
  // Starts `program` with `args` in a process group of its own, with the runtime and settings
  // folders inside the test's folder. Standard input is this process's and standard output goes
  // to the file "out", unless `in` or `out` give descriptors of their own; SIGPIPE does what it
  // does by default.
  pid_t start(const std::vector<std::string>& args, const std::string& program = GLINTRY_CLI_PATH,
              int in = -1, int out = -1) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::ExecArgs exec(
        argv, {{"XDG_RUNTIME_DIR", dir_.path().string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()}});
    const auto outPath = dir_ / "out", errPath = dir_ / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::signal(SIGPIPE, SIG_DFL);
      if (in >= 0) ::dup2(in, 0);
      ::dup2(out >= 0 ? out : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      exec.Exec();
      ::_exit(127);
    }
    return pid;
  }

  Finished wait(pid_t pid) {
    Finished f;
    auto until = std::chrono::steady_clock::now() + kLimit;
    while (::waitpid(pid, &f.status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &f.status, 0);
        ADD_FAILURE() << "the program did not end in time";
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    f.out = ReadFile(dir_ / "out");
    f.err = ReadFile(dir_ / "err");
    return f;
  }

  Finished run(const std::vector<std::string>& args) { return wait(start(args)); }

  void serve() {
    server_ = ControlServer::Start((dir_ / "glintry-pro.sock").string());
    ASSERT_NE(server_, nullptr);
  }

  // Waits for a file that a child writes; its content, or none after the limit.
  std::optional<std::string> awaitFile(const fs::path& p) {
    auto until = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < until) {
      if (fs::exists(p)) return ReadFile(p);
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  testing::TempFolder dir_{"glintry-process"};
  std::unique_ptr<ControlServer> server_;
};

std::string alertLine(const std::string& name) {
  return R"({"cmd":"alert","args":{"name":")" + name + R"("}})";
}

TEST_F(Process, ExitStatusAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;  // err: the last line of standard error
  };
  const Case cases[] = {
      {{"status"}, 3, "", "glintry-pro: glintry Pro isn't running\n"},
      {{"nosuch"}, 1, "", "glintry-pro: no command \"nosuch\"\n"},
      {{"alert", "-q", "agent", "done"}, 0, "", ""},
      {{"toggle", "-h"}, 2, "", "usage: glintry-pro toggle \n  on if off, off if on\n"},
      // A definition that never ends is cut off with a message, not an abort.
      {{"map", "gen", "/dev/zero"}, 1, "", "glintry-pro: read /dev/zero: larger than 4 MiB\n"},
  };
  for (const auto& c : cases) {
    auto f = run(c.args);
    EXPECT_EQ(f.code(), c.code) << c.args[0] << f.err;
    EXPECT_EQ(f.out, c.out) << c.args[0];
    EXPECT_TRUE(f.err.ends_with(c.err)) << c.args[0] << ": " << f.err;
  }
  auto help = run({"--help"});
  EXPECT_EQ(help.code(), 0);
  EXPECT_TRUE(help.out.starts_with("usage: glintry-pro ")) << help.out;
  EXPECT_EQ(help.err, "");
}

TEST_F(Process, RunPassesOnItsChildsStatus) {
  serve();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> events;
    std::string out, err;
  };
  const Case cases[] = {
      {{"run", "--", "echo", "hi"}, 0, {"build.running", "build.passed"}, "hi\n", ""},
      {{"run", "-name", "deploy", "--", "sh", "-c", "exit 7"},
       7,
       {"deploy.running", "deploy.failed"},
       "",
       ""},
      {{"run", "make", "-k"}, 1, {}, "", "glintry-pro: flag provided but not defined: -k\n"},
      // Killed by a signal: 1.
      {{"run", "--", "sh", "-c", "kill -KILL $$"}, 1, {"build.running", "build.failed"}, "", ""},
      {{"run", "-q", "--", "/no/such/program"},
       1,
       {"build.running", "build.failed"},
       "",
       "glintry-pro: fork/exec /no/such/program: no such file or directory\n"},
      {{"run", "--", "no-such-program-here"},
       1,
       {"build.running", "build.failed"},
       "",
       "glintry-pro: exec: \"no-such-program-here\": executable file not found in $PATH\n"},
  };
  for (const auto& c : cases) {
    size_t before = server_->Requests().size();
    auto f = run(c.args);
    EXPECT_EQ(f.code(), c.code) << c.args.back() << f.err;
    EXPECT_EQ(f.out, c.out) << c.args.back();
    EXPECT_TRUE(f.err.ends_with(c.err)) << c.args.back() << ": " << f.err;
    auto all = server_->Requests();
    std::vector<std::string> got(all.begin() + static_cast<long>(before), all.end()), want;
    for (const auto& e : c.events) want.push_back(alertLine(e));
    EXPECT_EQ(got, want) << c.args.back();
  }
}

TEST_F(Process, RunWithTheAppStoppedStillRunsTheChild) {
  auto f = run({"run", "--", "sh", "-c", "echo ran; exit 4"});
  EXPECT_EQ(f.code(), 4);
  EXPECT_EQ(f.out, "ran\n");
  EXPECT_EQ(f.err, "glintry-pro: glintry Pro isn't running; running it anyway\n");
  auto quiet = run({"run", "-q", "--", "true"});
  EXPECT_EQ(quiet.code(), 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(Process, InterruptReachesTheChildOnly) {
  serve();
  struct Case {
    std::string script;
    int code;
  };
  // Ctrl-C goes to the whole process group, as a terminal sends it.
  const Case cases[] = {
      {"trap 'exit 5' INT; echo ready > " + (dir_ / "ready").string() + "; while :; do sleep 0.05; done", 5},
      {"echo ready > " + (dir_ / "ready").string() + "; exec sleep 30", 1},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "ready");
    pid_t pid = start({"run", "--", "sh", "-c", c.script});
    ASSERT_TRUE(awaitFile(dir_ / "ready"));
    ::kill(-pid, SIGINT);
    auto f = wait(pid);
    EXPECT_TRUE(f.exited()) << "the program itself ignores Ctrl-C while its child runs";
    EXPECT_EQ(f.code(), c.code) << c.script;
    EXPECT_EQ(server_->Requests().back(), alertLine("build.failed"));
  }
}

TEST_F(Process, WatchWritesEachLineAtOnceAndCtrlCEndsItWell) {
  serve();
  server_->Push(ControlServer::Reply{{R"({"data":{"event":"paused","data":true}})"}, true});
  pid_t pid = start({"watch", "-only", "paused", "-format", "{{if .}}off{{else}}on{{end}}"});
  // The line is there while the stream still runs: written through, not held in a buffer.
  auto until = std::chrono::steady_clock::now() + kLimit;
  while (ReadFile(dir_ / "out") != "off\n" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(ReadFile(dir_ / "out"), "off\n");
  ::kill(-pid, SIGINT);
  auto f = wait(pid);
  EXPECT_EQ(f.code(), 0) << f.err;
  EXPECT_EQ(f.err, "");
  EXPECT_TRUE(server_->WaitHangUps(1));
  EXPECT_EQ(server_->Requests().back(), R"({"cmd":"watch","args":{"only":["paused"]}})");
}

// A client of `mcp` that closed its end of the output: the server ends with the failure status,
// neither killed by SIGPIPE nor printing anything.
TEST_F(Process, MCPEndsQuietlyWhenItsOutputIsClosed) {
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n";
  ASSERT_EQ(::write(input[1], ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
  ::close(input[1]);
  ::close(output[0]);
  pid_t pid = start({"mcp"}, GLINTRY_CLI_PATH, input[0], output[1]);
  ::close(input[0]);
  ::close(output[1]);
  auto f = wait(pid);
  ASSERT_TRUE(f.exited()) << "ended by signal " << (WIFSIGNALED(f.status) ? WTERMSIG(f.status) : 0);
  EXPECT_EQ(f.code(), 1);
  EXPECT_EQ(f.err, "");
}

class OpenApp : public Process {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::copy_file(GLINTRY_CLI_PATH, cli_);
    fs::permissions(cli_, fs::perms::owner_all);
  }
  fs::path cli_ = dir_ / "bin" / "glintry-pro-cli";
};

TEST_F(OpenApp, ARunningAppShowsItsWindow) {
  serve();
  auto f = wait(start({}, cli_.string()));
  EXPECT_EQ(f.code(), 0) << f.err;
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{R"({"cmd":"open"})"});
}

TEST_F(OpenApp, AStoppedAppStartsFromBesideTheProgramInItsOwnSession) {
  // The app stands in as a script that notes its process and stays.
  testing::WriteFile(dir_ / "bin" / "glintry-pro", "#!/bin/sh\necho $$ > " + (dir_ / "started.tmp").string() +
                                                       "\nmv " + (dir_ / "started.tmp").string() + " " +
                                                       (dir_ / "started").string() + "\nexec sleep 30\n");
  fs::permissions(dir_ / "bin" / "glintry-pro", fs::perms::owner_all);
  // Reached through a link in another folder, as the PATH link is.
  fs::create_directories(dir_ / "path");
  fs::create_symlink(cli_, dir_ / "path" / "glintry-pro");
  auto f = wait(start({}, (dir_ / "path" / "glintry-pro").string()));
  EXPECT_EQ(f.code(), 0) << f.err;
  EXPECT_EQ(f.err, "");
  auto started = awaitFile(dir_ / "started");
  ASSERT_TRUE(started);
  pid_t app = std::stoi(*started);
  EXPECT_EQ(::kill(app, 0), 0) << "the app outlives the program";
  EXPECT_EQ(::getsid(app), app) << "the app leads a session of its own";
  for (int fd : {0, 1, 2}) {
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(app) + "/fd/" + std::to_string(fd)), "/dev/null")
        << fd;
  }
  ::kill(app, SIGKILL);
}

TEST_F(OpenApp, NoAppBesideTheProgram) {
  const std::string message =
      "glintry-pro: glintry Pro isn't beside this program; open it from your applications\n";
  auto alone = wait(start({}, cli_.string()));
  EXPECT_EQ(alone.code(), 1);
  EXPECT_EQ(alone.err, message);
  // A glintry-pro beside it that is only a link back to the program would start itself for ever.
  fs::create_symlink(cli_, dir_ / "bin" / "glintry-pro");
  auto loop = wait(start({}, cli_.string()));
  EXPECT_EQ(loop.code(), 1);
  EXPECT_EQ(loop.err, message);
}

}  // namespace
}  // namespace glintry::cli
