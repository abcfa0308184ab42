// Engine mode as a real process against the OpenRGB simulator: the test music, Ctrl-C and a
// broken settings file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "openrgb/protocol.h"
#include "openrgb/sim/sim.h"
#include "support/exec_args.h"

namespace glintry::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the whole test music may take on a loaded machine before the test gives up.
constexpr auto kRunLimit = 120s;

// A file that can't be opened reads as an empty string, because its stream buffer is at the end
// from the start.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test its own folder and its own simulated keyboard. The order matters: settings are
// written first, then start forks the program, wait collects it, and only after that are its
// output files and the received packets complete enough to compare.
class EngineProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests of one run apart. The
    // folder is still cleared first, since process ids come round again.
    dir_ = fs::temp_directory_path() / ("glintry-engine-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config" / "glintry-pro");
    auto server = openrgb::sim::Server::Start({openrgb::sim::Keyboard104("Simulated Keyboard")});
    // A fatal failure here makes gtest skip the test body but still run TearDown, where resetting
    // the empty server_ does nothing.
    ASSERT_TRUE(server) << server.error().Message();
    server_ = std::move(*server);
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }

  void writeSettings(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // start launches a program that reads it.
    std::ofstream(dir_ / "config" / "glintry-pro" / "settings.json") << text;
  }
  void pointAtServer() { writeSettings("{\"equaliser\": {\"openrgb\": \"" + server_->Addr() + "\"}}\n"); }

  // Starts glintry-pro-cli with `args`, its output in files of the test's folder.
  pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{GLINTRY_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // No sound server: the audio step fails at once, as on a machine without one.
    const testing::ExecArgs exec(argv, {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                        {"PULSE_SERVER", (dir_ / "no-such-pulse").string()}});
    // Both paths are built before the fork, as exec is. Allocating memory in the child could
    // deadlock if another thread held the allocator's lock at the moment of forking.
    const auto outPath = dir_ / "out", errPath = dir_ / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // The line after this runs only if the program could not be started. _exit then skips the
      // parent's copied exit handlers and stdio buffers, and wait reports 127.
      exec.Exec();
      ::_exit(127);
    }
    return pid;
  }

  // The exit status, or -1 when the process did not end in time (it is killed then).
  int wait(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    // With WNOHANG waitpid returns 0 for as long as the child runs, which leaves room to check the
    // limit between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    // Death by a signal also gives -1, so an expected 0 after Ctrl-C means the program caught the
    // signal and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  size_t count(uint32_t id) {
    size_t n = 0;
    for (const auto& p : server_->Received()) n += p.id == id;
    return n;
  }
  // Whether the last colour update came before a mode change (the keyboard handed back).
  bool handedBack() {
    auto packets = server_->Received();
    // Walks from the newest packet back, and the first of the two kinds met decides: colours,
    // colours, mode gives true, while mode, colours gives false. Other packets are passed over,
    // and with neither kind the answer is false.
    for (auto it = packets.rbegin(); it != packets.rend(); ++it) {
      if (it->id == openrgb::updateMode) return true;
      if (it->id == openrgb::updateLEDs) return false;
    }
    return false;
  }

  fs::path dir_;
  std::unique_ptr<openrgb::sim::Server> server_;
};

TEST_F(EngineProcess, TestMusicPlaysEachPartOnceAndExitsZero) {
  pointAtServer();
  pid_t pid = start({"engine", "-test"});
  EXPECT_EQ(wait(pid), 0) << readFile(dir_ / "err");
  std::string err = readFile(dir_ / "err");
  std::vector<std::string> parts;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // The title follows the time's "s" and two spaces: "test 12s  Outro" would give "Outro".
    // Without that separator npos + 3 wraps round to 2, and the odd remainder fails the comparison
    // below.
    if (line.starts_with("test ")) parts.push_back(line.substr(line.find("s  ") + 3));
  }
  EXPECT_EQ(parts,
            (std::vector<std::string>{"Arpeggio, low to high", "Build-up", "Full mix", "Outro", "Silence"}))
      << err;
  EXPECT_NE(err.find("done     Keyboard: Simulated Keyboard"), std::string::npos) << err;
  EXPECT_EQ(readFile(dir_ / "out"), "") << "no preview without -preview";
  EXPECT_GT(count(openrgb::updateLEDs), 30u) << "the keyboard received frames";
  EXPECT_TRUE(handedBack());
}

TEST_F(EngineProcess, InterruptExitsZeroShowsTheCursorAndHandsTheKeyboardBack) {
  pointAtServer();
  pid_t pid = start({"engine", "-test", "-preview"});
  // Polls for up to 500 × 20 ms, ten seconds, so that the interrupt lands while frames are being
  // sent and not during startup.
  for (int i = 0; i < 500 && count(openrgb::updateLEDs) < 5; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GE(count(openrgb::updateLEDs), 5u) << readFile(dir_ / "err");
  ::kill(pid, SIGINT);
  EXPECT_EQ(wait(pid), 0) << readFile(dir_ / "err");
  std::string out = readFile(dir_ / "out");
  EXPECT_TRUE(out.starts_with("\x1b[?25l")) << "the cursor is hidden first";
  EXPECT_TRUE(out.ends_with("\x1b[?25h\n")) << "and shown again on the way out";
  EXPECT_NE(out.find("\u2588\u2588"), std::string::npos) << "lit keys were drawn";
  EXPECT_EQ(readFile(dir_ / "err").find("test "), std::string::npos) << "no test lines with -preview";
  EXPECT_TRUE(handedBack());
}

TEST_F(EngineProcess, BrokenSettingsEndBeforeTheKeyboardIsTouched) {
  // The address is valid and only fps is wrong, a text where a number belongs. The simulator could
  // therefore be reached, which gives the zero connections below their meaning.
  writeSettings("{\"equaliser\": {\"openrgb\": \"" + server_->Addr() + "\", \"fps\": \"30\"}}\n");
  pid_t pid = start({"engine", "-test"});
  EXPECT_EQ(wait(pid), 1);
  EXPECT_EQ(readFile(dir_ / "err"),
            "glintry-pro: " + (dir_ / "config" / "glintry-pro" / "settings.json").string() +
                ": json: equaliser.fps: want a whole number, got text\n");
  EXPECT_EQ(server_->Connections(), 0);
  EXPECT_TRUE(server_->Received().empty());
}

}  // namespace
}  // namespace glintry::cli
