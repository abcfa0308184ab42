// The openrgb-sim program, run as a process and reached over loopback TCP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "openrgb/device.h"

namespace glintry::openrgb {
namespace {

// The simulator process with its standard output in a pipe.
class SimProcess {
 public:
  // If the pipe cannot be made, pid_ and out_ stay -1, so the destructor has nothing to kill or
  // close.
  explicit SimProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Made before the fork: the child of a process with threads must not allocate.
    std::string path = OPENRGB_SIM;
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // The copy made by dup2 lacks the close-on-exec flag, so standard output survives execv
      // while both original pipe ends close.
      dup2(fds[1], STDOUT_FILENO);
      execv(path.c_str(), argv.data());
      // _exit skips the exit handlers and stdio buffers inherited from the test process; Stop
      // would report the 127.
      _exit(127);
    }
    // While the parent held a write end, read could not see end of file after the child ended, and
    // Line would wait out its whole time.
    close(fds[1]);
    out_ = fds[0];
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next line of output, without its end; empty when none came in time.
  std::string Line(std::chrono::milliseconds wait = 10s) {
    // One deadline covers all the reads, so output arriving in pieces cannot extend the wait.
    auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // A single read may bring several lines; the rest stay in buf_ and are served by later calls
      // without polling.
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      // A timeout and an interrupted poll both loop back, where the deadline decides.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Asks the process to stop and returns its exit status.
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The process is reaped and its number may be reused, so the destructor must not signal it.
    pid_ = -1;
    // Death by a signal gives -1, so a test expecting 0 needs the program to handle SIGTERM and
    // exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
};

// Gives an empty string for any other line, including the empty one Line returns on timeout.
std::string addrOf(const std::string& line) {
  const std::string lead = "listening on ";
  return line.starts_with(lead) ? line.substr(lead.size()) : "";
}

TEST(SimProgram, DefaultKeyboardRecordsPackets) {
  // Port 0 lets the system pick a free port, which the first output line reveals.
  SimProcess p({"--port", "0", "--record", "-"});
  std::string addr = addrOf(p.Line());
  ASSERT_TRUE(addr.starts_with("127.0.0.1:")) << addr;
  ASSERT_NE(addr, "127.0.0.1:0");
  auto c = Dial(addr, testWaits());
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->Version(), 1u);
  auto d = (*c)->Open("");
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ((*d)->Keyboard().value(), "glintry Sim Keyboard");
  EXPECT_EQ((*d)->Controller().LEDs.size(), 104u);
  ASSERT_TRUE((*d)->SetAll(rgb::Colour{1, 2, 3}));
  const std::vector<std::string> want = {
      "conn=1 dev=0 id=40 len=4 data=01000000", "conn=1 dev=0 id=50 len=8 data=676c696e74727900",
      "conn=1 dev=0 id=0 len=0 data=",          "conn=1 dev=0 id=1 len=4 data=01000000",
      "conn=1 dev=0 id=1100 len=0 data=",
  };
  for (const auto& w : want) EXPECT_EQ(p.Line(), w);
  std::string frame = p.Line();
  // The length is 4 + 2 + 4 * 104 = 422, or a6010000 in little-endian; then come the count 104 as
  // 6800 and four bytes per colour, the last zero.
  EXPECT_TRUE(frame.starts_with("conn=1 dev=0 id=1050 len=422 data=a60100006800010203000102030001020300"))
      << frame;
  EXPECT_EQ(p.Stop(), 0);
}

TEST(SimProgram, ConfiguredKeyboard) {
  SimProcess p({"--port", "0", "--protocol", "0", "--name", "Tiny Board", "--led-names",
                "Key: A, Key: B,Key: C", "--matrix", "0 1; 2 -", "--device", "6:Sim Mouse:2"});
  std::string addr = addrOf(p.Line());
  ASSERT_FALSE(addr.empty());
  auto c = Dial(addr, testWaits());
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->Version(), 0u);
  auto d = (*c)->Open("");
  ASSERT_TRUE(d) << d.error().Message();
  auto ctl = (*d)->Controller();
  EXPECT_EQ(ctl.Name, "Tiny Board");
  // The extra mouse is listed ahead of the keyboard, so Open has to skip index 0.
  EXPECT_EQ(ctl.Index, 1u);
  EXPECT_EQ(ctl.LEDs, (std::vector<std::string>{"Key: A", "Key: B", "Key: C"}));
  auto grid = (*d)->Map();
  ASSERT_TRUE(grid) << grid.error().Message();
  EXPECT_EQ(*grid, (Grid{{0, 1}, {2, -1}}));
  EXPECT_EQ(p.Stop(), 0);
}

TEST(SimProgram, Misbehaves) {
  // The fault holds off long enough for Dial to succeed, then shows in the listing.
  SimProcess p({"--port", "0", "--misbehave", "bad-magic", "--misbehave-after", "1"});
  std::string addr = addrOf(p.Line());
  ASSERT_FALSE(addr.empty());
  auto c = Dial(addr, testWaits());
  ASSERT_TRUE(c) << c.error().Message();
  auto list = (*c)->Controllers();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "openrgb: bad packet header");
}

}  // namespace
}  // namespace glintry::openrgb
