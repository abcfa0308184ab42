// market login as a process asking for the token: from a pipe, and at a pseudo-terminal with echo
// off while it reads and back on afterwards, also when Ctrl-C ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_site.h"

extern char** environ;

namespace glintry::cli {
namespace {

using namespace std::chrono_literals;
using testing::TestSite;

constexpr auto kLimit = 60s;

class MarketLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Route("GET", "/api/me", TestSite::Response{200, R"({"user":{"handle":"ann"}})"});
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.starts_with("GLINTRY_MARKET") || v.starts_with("XDG_CONFIG_HOME=")) continue;
      env_.emplace_back(v);
    }
    env_.push_back("GLINTRY_MARKET=" + site_.Base());
    env_.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env_.push_back("XDG_RUNTIME_DIR=" + dir_.path().string());
  }

  // Starts `market login` with the given standard streams; the child only rearranges its
  // descriptors before it runs the program.
  pid_t start(int in, int out, int err, bool terminal) {
    std::vector<char*> argv{const_cast<char*>(GLINTRY_CLI_PATH), const_cast<char*>("market"),
                            const_cast<char*>("login"), nullptr};
    std::vector<char*> envp;
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      if (terminal) {
        ::setsid();
        ::ioctl(in, TIOCSCTTY, 0);
      }
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // The raw wait status, or -1 after killing a program that didn't end in time.
  static int wait(pid_t pid) {
    int status = 0;
    auto until = std::chrono::steady_clock::now() + kLimit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end in time";
        return -1;
      }
      ::poll(nullptr, 0, 10);
    }
    return status;
  }

  // Runs with `input` on a pipe; standard output and error are files.
  int runPiped(const std::string& input) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    int out = ::open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = start(fds[0], out, err, false);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    ::close(out);
    ::close(err);
    return wait(pid);
  }

  std::string prompt() const {
    return "Make a token on " + site_.Base() +
           "/market/publish/ (Publishing from the terminal) and paste it here: ";
  }
  std::string tokenPath() const { return (dir_ / "config" / "glintry-pro" / "market-token").string(); }

  testing::TempFolder dir_{"glintry-login"};
  TestSite site_;
  std::vector<std::string> env_;
};

// What the terminal's master side shows, read until it holds `needle` or the limit passes.
bool readUntil(int master, std::string& seen, std::string_view needle) {
  auto until = std::chrono::steady_clock::now() + kLimit;
  while (seen.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool echoing(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return (t.c_lflag & ECHO) != 0;
}

TEST_F(MarketLogin, ReadsTheTokenFromAPipe) {
  int status = runPiped("  pipe-token \nmore\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A pipe shows nothing of the token or its line break: the prompt's line is ended for it.
  EXPECT_EQ(testing::ReadFile(dir_ / "err"), prompt() + "\n");
  EXPECT_EQ(testing::ReadFile(dir_ / "out"), "signed in as @ann · glintry-pro market publish file.glintry\n");
  EXPECT_EQ(testing::ReadFile(tokenPath()), "pipe-token\n");
  auto asked = site_.Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Header("Authorization"), "Bearer pipe-token");

  // Input that ends before any text asks the site nothing and stores nothing.
  std::filesystem::remove(tokenPath());
  status = runPiped("");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing::ReadFile(dir_ / "err"), prompt() + "\nglintry-pro: market login: no token\n");
  EXPECT_EQ(site_.Requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tokenPath()));
}

class Pty {
 public:
  Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1, slave = -1;
};

TEST_F(MarketLogin, EchoIsOffAtATerminalWhileTheTokenIsRead) {
  Pty pty;
  ASSERT_TRUE(echoing(pty.slave));
  pid_t pid = start(pty.slave, pty.slave, pty.slave, true);
  std::string seen;
  ASSERT_TRUE(readUntil(pty.master, seen, "paste it here: ")) << seen;
  EXPECT_FALSE(echoing(pty.slave)) << "the prompt showed with echo still on";
  const std::string typed = "pty-s3cr3t\n";
  ASSERT_EQ(::write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(readUntil(pty.master, seen, "file.glintry")) << seen;
  int status = wait(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen.find("pty-s3cr3t"), std::string::npos) << "the token was echoed: " << seen;
  EXPECT_TRUE(echoing(pty.slave)) << "echo wasn't put back";
  EXPECT_EQ(testing::ReadFile(tokenPath()), "pty-s3cr3t\n");
}

TEST_F(MarketLogin, CtrlCPutsEchoBack) {
  Pty pty;
  pid_t pid = start(pty.slave, pty.slave, pty.slave, true);
  std::string seen;
  ASSERT_TRUE(readUntil(pty.master, seen, "paste it here: ")) << seen;
  ASSERT_FALSE(echoing(pty.slave));
  // Half a token, then the interrupt character.
  ASSERT_EQ(::write(pty.master, "half\x03", 5), 5);
  int status = wait(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(echoing(pty.slave)) << "Ctrl-C left the terminal without echo";
  EXPECT_FALSE(std::filesystem::exists(tokenPath()));
  EXPECT_TRUE(site_.Requests().empty());
}

}  // namespace
}  // namespace glintry::cli
