// Audio intake: the bounded wait for a source with its late-answer closer, the sample queue, the
// audio watchdog's period and its quiet cases, and the whole road against a private PulseAudio.
#include <gtest/gtest.h>

#include <atomic>

#include "devices_helpers.h"
#include "engine/fake.h"
#include "engine/internal.h"
#include "support/pulse_daemon.h"

namespace glintry::engine {
namespace {

using namespace testing;
using detail::Latch;
using glintry::testing::PulseDaemon;
using glintry::testing::StereoTone;

// A source that notes whether it was closed.
class Noted : public AudioSource {
 public:
  explicit Noted(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {}
  void Close() override { closed_->store(true); }
  int Rate() const override { return 44100; }

 private:
  std::shared_ptr<std::atomic<bool>> closed_;
};

TEST(AudioQueue, KeepsTheNewestSamples) {
  detail::AudioQueue q;
  std::vector<float> in(40000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  q.Add(in);
  std::vector<float> out;
  q.Take(out);
  ASSERT_EQ(out.size(), detail::AudioQueue::kMaxPending);
  EXPECT_EQ(out.front(), 40000.0f - detail::AudioQueue::kMaxPending);
  EXPECT_EQ(out.back(), 39999.0f);

  // Full, then 100 more: the oldest 100 go.
  q.Add(out);
  std::vector<float> more(100, -1.0f);
  q.Add(more);
  std::vector<float> again;
  q.Take(again);
  ASSERT_EQ(again.size(), detail::AudioQueue::kMaxPending);
  EXPECT_EQ(again.front(), out[100]);
  EXPECT_EQ(again[again.size() - 101], out.back());
  EXPECT_EQ(again.back(), -1.0f);

  // Taken means gone; reset empties.
  q.Take(again);
  EXPECT_TRUE(again.empty());
  q.Add(more);
  q.Reset();
  q.Take(again);
  EXPECT_TRUE(again.empty());
}

// A source that answers after twice the wait: the caller gives up at the wait, later attempts
// fail at once until the late answer comes, which is closed and logged, and then audio opens.
TEST(Capture, LateAnswerIsClosedAndLogged) {
  auto lines = std::make_shared<Lines>();
  LogTo logging(lines);
  auto rec = std::make_shared<Recorder>();
  Engine e(defaultEqualiser(), rec);
  e.UseFake("");
  auto lateClosed = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> calls = 0;
  e.SetCapture([&calls, lateClosed](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    if (calls++ == 0) {
      std::this_thread::sleep_for(2s);
      return std::make_shared<Noted>(lateClosed);
    }
    return std::make_shared<Noted>(std::make_shared<std::atomic<bool>>(false));
  });
  e.SetTimings({.captureWait = 1s});

  const auto began = std::chrono::steady_clock::now();
  auto st = e.Start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the audio system didn't answer in 1s");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_EQ(e.Steps()[2].Detail, "the audio system didn't answer in 1s");

  // Before the answer: at once, without asking the audio system again.
  auto changed = defaultEqualiser();
  changed.Device = "Line In";
  st = e.Apply(changed);
  ASSERT_TRUE(st) << "a source that can't be opened doesn't refuse the settings";
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  EXPECT_EQ(e.Steps()[2].Detail, "the audio system still hasn't answered");
  EXPECT_EQ(calls.load(), 1);

  ASSERT_TRUE(eventually([&] { return lines->Has("glintry-pro: the audio system answered after"); }));
  EXPECT_TRUE(lines->Has("glintry-pro: the audio system answered after 2s\n"))
      << ::testing::PrintToString(lines->All());
  EXPECT_TRUE(lateClosed->load());
  EXPECT_EQ(e.Devices().Rate, 0);  // never used

  rec->Clear();
  e.CheckAudio();
  EXPECT_EQ(calls.load(), 2);
  const auto steps = rec->Steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0],
            (engine::Step{.ID = "audio", .Label = "Audio", .State = engine::Done, .Detail = "Line In"}));
  EXPECT_EQ(steps[1], (engine::Step{.ID = "mode", .Label = "Equaliser", .State = engine::Done}));
  EXPECT_EQ(e.Devices().Rate, 44100);
}

// The watchdog retries a failed source on its period, and leaves a running one alone.
TEST(AudioWatchdog, RetriesOnItsPeriodUntilTheSourceOpens) {
  auto rec = std::make_shared<Recorder>();
  Engine e(defaultEqualiser(), rec);
  e.UseFake("");
  std::atomic<int> calls = 0;
  std::atomic<bool> works = false;
  e.SetCapture([&](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    ++calls;
    if (!works) return Fail(Error("no such device"));
    return std::make_shared<Silence>();
  });
  constexpr auto kEvery = 150ms;
  e.SetTimings({.audioEvery = kEvery});
  ASSERT_FALSE(e.Start());
  std::jthread run([&e](std::stop_token st) { e.Run(st); });
  ASSERT_TRUE(eventually([&] { return calls >= 4; })) << "the watchdog doesn't retry";
  works = true;
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.ID == "mode" && s.State == engine::Done; }));
  EXPECT_EQ(e.Steps()[2].State, engine::Done);
  const int opened = calls;
  std::this_thread::sleep_for(kEvery * 4);
  EXPECT_EQ(calls.load(), opened) << "a running source was opened again";
}

TEST(AudioWatchdog, DoesNothingWhileFindingKeysOrWhileAStartRuns) {
  auto rec = std::make_shared<Recorder>();
  Engine e(defaultEqualiser(), rec);
  auto fake = e.UseFake("");
  std::atomic<int> calls = 0;
  e.SetCapture([&](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    ++calls;
    return Fail(Error("no such device"));
  });
  ASSERT_FALSE(e.Start());
  ASSERT_EQ(calls.load(), 1);

  ASSERT_TRUE(e.FindStart());
  e.CheckAudio();
  EXPECT_EQ(calls.load(), 1);
  e.FindStop();
  e.CheckAudio();
  EXPECT_EQ(calls.load(), 2);

  // A start that is still searching holds the start lock.
  Latch searching, release;
  e.SetConnect([&](const settings::Equaliser&) {
    searching.Close();
    release.WaitFor(kWait);
    Found f{.kb = fake, .name = fake->Name(), .via = engine::Via::USB};
    return std::pair{
        f, engine::Step{.ID = "keyboard", .State = engine::Done, .Detail = fake->Name() + " · USB"}};
  });
  std::jthread start([&e] { (void)e.Start(); });
  ASSERT_TRUE(searching.WaitFor(kWait));
  e.CheckAudio();
  EXPECT_EQ(calls.load(), 2);
  release.Close();
}

// The capture package's source behind the engine, against a private PulseAudio daemon: opened by
// default, lost with a later device change while the daemon is away, reopened by the watchdog once
// a daemon is back.
TEST(AudioRoad, PulseSourceOpensAndTheWatchdogReopensItWhenTheDaemonIsBack) {
#ifdef __SANITIZE_THREAD__
  // libpulse's threads synchronise inside the library, which ThreadSanitizer does not see.
  GTEST_SKIP() << "PulseAudio's client library is not instrumented for ThreadSanitizer";
#endif
  auto daemon = PulseDaemon::Start({{"glintry_test", "Null Output"}});
  if (!daemon) GTEST_SKIP() << "no PulseAudio daemon here: " << daemon.error().Message();
  (*daemon)->Use();

  auto rec = std::make_shared<Recorder>();
  Engine e(defaultEqualiser(), rec);
  auto fake = e.UseFake("");
  e.SetCapture(nullptr);  // the capture package, as an engine made from the settings has it
  // Passes are driven here, so that the daemon's address never changes under a running pass.
  e.SetTimings({.audioEvery = std::chrono::hours(1)});
  ASSERT_TRUE(e.Start());
  EXPECT_EQ(
      e.Steps()[2],
      (engine::Step{.ID = "audio", .Label = "Audio", .State = engine::Done, .Detail = "System output"}));
  EXPECT_EQ(e.Devices().Rate, 48000);

  // What the system plays reaches the bars.
  {
    std::jthread run([&e](std::stop_token st) { e.Run(st); });
    const auto tone = StereoTone(440, 48000, 1.0, 0.8f, 1.0f);
    ASSERT_TRUE((*daemon)->Play("glintry_test", tone, 48000));
    EXPECT_TRUE(eventually([&] { return e.Level() > 0; }, 5s)) << "the played tone never showed";
  }

  // The daemon goes away: a running source is not looked at.
  daemon->reset();
  rec->Clear();
  e.CheckAudio();
  EXPECT_TRUE(rec->Steps().empty());

  // A new device while there is no daemon fails and leaves the audio lost.
  auto set = defaultEqualiser();
  set.Device = "Null Output";
  ASSERT_TRUE(e.Apply(set));
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  rec->Clear();
  e.CheckAudio();
  EXPECT_TRUE(rec->Steps().empty()) << "a failed retry reports nothing";

  auto back = PulseDaemon::Start({{"glintry_back", "Null Output"}});
  ASSERT_TRUE(back) << back.error().Message();
  (*back)->Use();
  e.CheckAudio();
  const auto steps = rec->Steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0],
            (engine::Step{.ID = "audio", .Label = "Audio", .State = engine::Done, .Detail = "Null Output"}));
  EXPECT_EQ(steps[1], (engine::Step{.ID = "mode", .Label = "Equaliser", .State = engine::Done}));
  EXPECT_EQ(e.Devices().Rate, 48000);
  e.Stop();
}

}  // namespace
}  // namespace glintry::engine
