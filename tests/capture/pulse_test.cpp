// Capture against a private PulseAudio daemon: tones played into null sinks come back from their
// monitors, through the system output and through named inputs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "capture/source.h"
#include "support/pulse_daemon.h"

namespace glintry::capture {
namespace {

using glintry::testing::PulseDaemon;
using glintry::testing::StereoTone;
using glintry::testing::ToneAmplitude;

constexpr auto kWait = std::chrono::seconds(20);  // generous: CI machines are slow
constexpr int kWindow = kRate / 10;               // 100 ms: a whole number of periods of each tone
constexpr int kPlayRate = 48000;
constexpr double kToneSeconds = 0.5;                    // five windows of tone
constexpr auto kFrame = std::chrono::milliseconds(16);  // how often the frame loop drains

// Collects what a source delivers.
class Collector {
 public:
  SampleFn fn() {
    return [this](std::span<const float> mono) {
      std::lock_guard lock(mu_);
      samples_.insert(samples_.end(), mono.begin(), mono.end());
      fragments_.push_back(mono.size());
    };
  }
  // Drains `source` about once a frame until the loudest window holds `hz` at about `amplitude`;
  // returns what was measured.
  double WaitForTone(Source& source, double hz, double amplitude) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    double best = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      source.Drain();
      {
        std::lock_guard lock(mu_);
        best = loudest(hz);
      }
      if (std::abs(best - amplitude) < 0.05 * amplitude + 0.01) break;
      std::this_thread::sleep_for(kFrame);
    }
    return best;
  }
  size_t Received() {
    std::lock_guard lock(mu_);
    return samples_.size();
  }
  // The amplitude of `hz` in the window where `reference` is loudest.
  double AlongsideLoudest(double reference, double hz) {
    std::lock_guard lock(mu_);
    size_t at = loudestAt(reference);
    return ToneAmplitude(window(at), hz, kRate);
  }
  double Loudest(double hz) {
    std::lock_guard lock(mu_);
    return loudest(hz);
  }
  size_t MedianFragment() {
    std::lock_guard lock(mu_);
    if (fragments_.empty()) return 0;
    std::vector<size_t> f = fragments_;
    std::nth_element(f.begin(), f.begin() + f.size() / 2, f.end());
    return f[f.size() / 2];
  }
  void Reset() {
    std::lock_guard lock(mu_);
    samples_.clear();
    fragments_.clear();
  }

 private:
  std::span<const float> window(size_t at) const {
    return std::span(samples_).subspan(at, std::min<size_t>(kWindow, samples_.size() - at));
  }
  size_t loudestAt(double hz) const {
    size_t best = 0;
    double level = -1;
    for (size_t at = 0; at + kWindow <= samples_.size(); at += kWindow / 4) {
      double a = ToneAmplitude(window(at), hz, kRate);
      if (a > level) level = a, best = at;
    }
    return best;
  }
  double loudest(double hz) const {
    if (samples_.size() < static_cast<size_t>(kWindow)) return 0;
    return ToneAmplitude(window(loudestAt(hz)), hz, kRate);
  }

  std::mutex mu_;
  std::vector<float> samples_;
  std::vector<size_t> fragments_;
};

class CapturePulse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto d = PulseDaemon::Start(
        {{"glintry_test", "Null Output"}, {"loopback", "BlackHole 2ch"}, {"loopback16", "BlackHole 16ch"}});
    if (!d) {
      why_ = new std::string(d.error().Message());
      return;
    }
    daemon_ = d->release();
    daemon_->Use();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
    delete why_;
    why_ = nullptr;
  }
  void SetUp() override {
    if (daemon_ == nullptr) GTEST_SKIP() << "no private PulseAudio daemon could start: " << *why_;
  }

  static void play(const std::string& sink, double hz, float left, float right) {
    auto played = daemon_->Play(sink, StereoTone(hz, kPlayRate, kToneSeconds, left, right), kPlayRate);
    ASSERT_TRUE(played) << played.error().Message();
  }

  static PulseDaemon* daemon_;
  static std::string* why_;
};

PulseDaemon* CapturePulse::daemon_ = nullptr;
std::string* CapturePulse::why_ = nullptr;

TEST_F(CapturePulse, SystemOutputCapturesWhatThePlayerPlays) {
  Collector got;
  auto source = Start("", got.fn());
  ASSERT_TRUE(source) << source.error().Message() << "\n" << daemon_->Log();
  EXPECT_EQ((*source)->Rate(), kRate);

  // The same tone on both channels comes through at its own level.
  play("glintry_test", 1000, 0.5f, 1.0f);
  EXPECT_NEAR(got.WaitForTone(**source, 1000, 0.5), 0.5, 0.03);
  for (double other : {250.0, 500.0, 1500.0, 2000.0, 3000.0}) {
    EXPECT_LT(got.AlongsideLoudest(1000, other), 0.02) << other << " Hz";
  }
  // Fragments of about 25 ms, not the server's default of seconds.
  EXPECT_GT(got.MedianFragment(), 0u);
  EXPECT_LE(got.MedianFragment(), static_cast<size_t>(kRate / 20));

  // A tone on the left only is halved by the mono mix.
  got.Reset();
  play("glintry_test", 1500, 0.5f, 0.0f);
  EXPECT_NEAR(got.WaitForTone(**source, 1500, 0.25), 0.25, 0.02);

  // Opposite channels cancel.
  got.Reset();
  play("glintry_test", 2000, 0.5f, -1.0f);
  play("glintry_test", 750, 0.5f, 1.0f);  // a marker that shows the capture went on
  EXPECT_NEAR(got.WaitForTone(**source, 750, 0.5), 0.5, 0.03);
  EXPECT_LT(got.Loudest(2000), 0.02);

  (*source)->Close();
  (*source)->Close();
}

// The source has no thread of its own: samples wait at the sound server until a Drain, which
// hands them over on the caller's thread; after Close a Drain does nothing.
TEST_F(CapturePulse, SamplesArriveOnlyThroughDrainOnTheCallersThread) {
  Collector got;
  std::mutex mu;
  std::vector<std::thread::id> threads;
  SampleFn collect = got.fn();
  auto source = Start("", [&](std::span<const float> mono) {
    {
      std::lock_guard lock(mu);
      threads.push_back(std::this_thread::get_id());
    }
    collect(mono);
  });
  ASSERT_TRUE(source) << source.error().Message() << "\n" << daemon_->Log();
  play("glintry_test", 1000, 0.5f, 1.0f);  // returns once the whole tone has been played
  EXPECT_EQ(got.Received(), 0u);
  EXPECT_NEAR(got.WaitForTone(**source, 1000, 0.5), 0.5, 0.03);
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(threads.empty());
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  }

  (*source)->Close();
  const size_t received = got.Received();
  play("glintry_test", 1000, 0.5f, 1.0f);
  (*source)->Drain();
  EXPECT_EQ(got.Received(), received);
}

// Drain and Close may come from different threads: the frame loop drains while the audio
// watchdog replaces the source.
TEST_F(CapturePulse, CloseWhileAnotherThreadDrains) {
  for (int round = 0; round < 5; ++round) {
    auto source = Start("", [](std::span<const float>) {});
    ASSERT_TRUE(source) << source.error().Message();
    std::atomic<bool> stop = false;
    std::thread drainer([&] {
      while (!stop) {
        (*source)->Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    (*source)->Close();
    stop = true;
    drainer.join();
  }
}

TEST_F(CapturePulse, NamedInputIsTheFirstWhoseNameContainsTheText) {
  Collector got;
  auto source = Start("blackhole", got.fn());
  ASSERT_TRUE(source) << source.error().Message();
  EXPECT_EQ((*source)->Rate(), kRate);
  play("loopback16", 2000, 0.5f, 1.0f);   // the second match: not heard
  play("glintry_test", 500, 0.5f, 1.0f);  // the system output: not heard
  play("loopback", 1000, 0.5f, 1.0f);
  EXPECT_NEAR(got.WaitForTone(**source, 1000, 0.5), 0.5, 0.03);
  EXPECT_LT(got.Loudest(2000), 0.02);
  EXPECT_LT(got.Loudest(500), 0.02);
  source->reset();

  Collector second;
  auto sixteen = Start("BlackHole 16", second.fn());
  ASSERT_TRUE(sixteen) << sixteen.error().Message();
  play("loopback16", 2000, 0.5f, 1.0f);
  EXPECT_NEAR(second.WaitForTone(**sixteen, 2000, 0.5), 0.5, 0.03);
}

TEST_F(CapturePulse, AnUnknownInputIsNamedInTheError) {
  Collector got;
  for (const char* name : {"usb microphone", "say \"hi\""}) {
    auto source = Start(name, got.fn());
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().Message(), std::string("no input device matching ") +
                                            (name[0] == 'u' ? "\"usb microphone\"" : "\"say \\\"hi\\\"\""));
  }
}

TEST_F(CapturePulse, DevicesListsTheInputsInTheServersOrder) {
  auto devices = Devices();
  ASSERT_TRUE(devices) << devices.error().Message();
  EXPECT_EQ(*devices, (std::vector<std::string>{"Monitor of Null Output", "Monitor of BlackHole 2ch",
                                                "Monitor of BlackHole 16ch"}));
}

// Points PULSE_SERVER elsewhere for one test.
class ServerOverride {
 public:
  explicit ServerOverride(const std::string& server) {
    if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
    ::setenv("PULSE_SERVER", server.c_str(), 1);
  }
  ~ServerOverride() {
    if (old_) {
      ::setenv("PULSE_SERVER", old_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(CaptureNoServer, FailsWithTheSystemAudioMessage) {
  ServerOverride server("unix:/nonexistent/glintry/native");
  auto system = Start("", [](std::span<const float>) {});
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error().Message(), "system audio: connecting to the sound server (Connection refused)");
  auto named = Start("blackhole", [](std::span<const float>) {});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().Message(),
            "audio input \"blackhole\": connecting to the sound server (Connection refused)");
  auto devices = Devices();
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().Message(), "audio inputs: connecting to the sound server (Connection refused)");
}

// A named input that was there while the sound server ran: once the server is gone, the message
// says it is the server that could not be reached, not the input.
TEST(CaptureNoServer, NamedInputAfterTheServerStopped) {
  auto daemon = PulseDaemon::Start({{"loopback", "BlackHole 2ch"}});
  if (!daemon) GTEST_SKIP() << "no private PulseAudio daemon could start: " << daemon.error().Message();
  const std::string server = (*daemon)->Server();
  {
    ServerOverride use(server);
    auto running = Start("blackhole", [](std::span<const float>) {});
    ASSERT_TRUE(running) << running.error().Message() << "\n" << (*daemon)->Log();
    (*running)->Close();
  }
  daemon->reset();
  ServerOverride gone(server);
  auto named = Start("blackhole", [](std::span<const float>) {});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().Message(),
            "audio input \"blackhole\": connecting to the sound server (Connection refused)");
}

// A server that takes the connection and never answers: Start gives up after its wait.
TEST(CaptureNoServer, GivesUpOnASilentServer) {
  std::string folder =
      std::filesystem::temp_directory_path() / ("glintry-silent-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string path = folder + "/native";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  {
    ServerOverride server("unix:" + path);
    auto began = std::chrono::steady_clock::now();
    auto system = Start("", [](std::span<const float>) {});
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(system);
    EXPECT_EQ(system.error().Message(), "system audio: connecting to the sound server (Timeout)");
    EXPECT_GE(took, kAnswerWait - std::chrono::milliseconds(100));
  }
  ::close(fd);
  std::filesystem::remove_all(folder);
}

TEST(CaptureNoOutput, SystemOutputNeedsADefaultOutput) {
  auto daemon = PulseDaemon::Start({});
  if (!daemon) GTEST_SKIP() << "no private PulseAudio daemon could start: " << daemon.error().Message();
  (*daemon)->Use();
  auto system = Start("", [](std::span<const float>) {});
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error().Message(), "system audio: finding the default output (No such entity)");
  auto devices = Devices();
  ASSERT_TRUE(devices) << devices.error().Message();
  EXPECT_TRUE(devices->empty());
}

}  // namespace
}  // namespace glintry::capture
