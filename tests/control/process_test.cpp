// The service as a process of its own: a second one started beside it, one killed without warning
// and started again, and a client of another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "support/exec_args.h"
#include "support/files.h"

namespace glintry::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Call;

// A child process with the given arguments and environment additions; standard output and error
// are read together.
class Child {
 public:
  Child(std::vector<std::string> args, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    glintry::testing::ExecArgs::Changes set;
    for (const auto& e : env) set[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    const glintry::testing::ExecArgs exec(std::move(args), set);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      exec.Exec();
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    Signal(SIGKILL);
    Wait();
    if (out_ >= 0) close(out_);
  }

  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  int Wait() {
    if (pid_ <= 0) return status_;
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

  // Reads output until it holds `part` or `wait` has passed.
  bool WaitFor(std::string_view part, std::chrono::milliseconds wait = 30s) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (text_.find(part) == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return text_.find(part) != std::string::npos;
      text_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // All output until the process closes it.
  std::string Rest() {
    WaitFor("\x01never\x01", 30s);
    return text_;
  }
  const std::string& Text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string text_;
};

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
  }

  std::vector<std::string> env() const {
    return {"XDG_RUNTIME_DIR=" + (home_ / "run").string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string()};
  }
  std::unique_ptr<Child> serve() {
    return std::make_unique<Child>(std::vector<std::string>{SERVICE_MAIN, "serve"}, env());
  }
  std::string socket() const { return (home_ / "run" / "glintry-pro.sock").string(); }
  // The keyboard's name in the status; the service reports "ready" before its keyboard is
  // connected, so this asks again for a while until the name shows.
  std::string keyboard() {
    std::string last = "<no answer>";
    for (int i = 0; i < 100; ++i) {
      auto lines = Call(socket(), "{\"cmd\":\"status\"}\n");
      if (lines.size() == 1) {
        auto at = lines[0].find("\"keyboard\":\"");
        if (at != std::string::npos) {
          at += 12;
          return lines[0].substr(at, lines[0].find('"', at) - at);
        }
        last = lines[0];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
  }

  glintry::testing::TempFolder home_{"glintry-process"};
};

TEST_F(ProcessTest, ASecondInstanceLeavesTheFirstServing) {
  auto first = serve();
  ASSERT_TRUE(first->WaitFor("ready\n")) << first->Text();
  auto second = serve();
  ASSERT_TRUE(second->WaitFor("ready\n")) << second->Text();
  EXPECT_NE(second->Text().find("glintry-pro: the command line can't reach the app: another glintry Pro is "
                                "already listening"),
            std::string::npos)
      << second->Text();
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(), 0);
  // The second one's shut-down took nothing of the first's.
  EXPECT_EQ(keyboard(), "Process Keyboard");
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
}

TEST_F(ProcessTest, ARestartAfterAKillReplacesTheStaleSocket) {
  auto first = serve();
  ASSERT_TRUE(first->WaitFor("ready\n")) << first->Text();
  first->Signal(SIGKILL);
  first->Wait();
  ASSERT_TRUE(fs::is_socket(socket()));
  auto again = serve();
  ASSERT_TRUE(again->WaitFor("ready\n")) << again->Text();
  EXPECT_EQ(again->Text().find("can't reach"), std::string::npos) << again->Text();
  EXPECT_EQ(keyboard(), "Process Keyboard");
  struct stat st {};
  ASSERT_EQ(::stat(socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProcessTest, QuitAnswersThenTheProcessEndsAndTheSocketIsGone) {
  auto app = serve();
  ASSERT_TRUE(app->WaitFor("ready\n")) << app->Text();
  EXPECT_EQ(Call(socket(), "{\"cmd\":\"quit\"}\n"),
            std::vector<std::string>{R"({"data":{"quitting":true}})"});
  int status = app->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->Rest();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
}

TEST_F(ProcessTest, AnotherUserIsClosedWithoutAnAnswer) {
  if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  auto app = serve();
  ASSERT_TRUE(app->WaitFor("ready\n")) << app->Text();
  // Open the way for the other user, so that only the server's own check stands in it.
  fs::permissions(home_.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(home_ / "run", fs::perms::owner_all | fs::perms::others_exec);
  ::chmod(socket().c_str(), 0666);
  Child other({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", SERVICE_MAIN,
               "call", "{\"cmd\":\"status\"}"},
              env());
  std::string out = other.Rest();
  EXPECT_EQ(other.Wait(), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(keyboard(), "Process Keyboard");
}

}  // namespace
}  // namespace glintry::control
