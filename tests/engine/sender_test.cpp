// Tests of the frame sender: newest frame wins, only changes are written, full rewrites, errors.
#include "engine/sender.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices.h"

namespace glintry::engine {
namespace {

using namespace std::chrono_literals;

constexpr rgb::Colour kRed{255, 0, 0};
constexpr rgb::Colour kGreen{0, 255, 0};
constexpr rgb::Colour kBlue{0, 0, 255};

// An output that records its calls, can take time on a ManualClock, fail a Set, or block until
// released.
class Recorder : public rgb::LEDs, public rgb::Flusher {
 public:
  explicit Recorder(ManualClock* clock = nullptr) : clock_(clock) {}

  Status Set(int64_t led, rgb::Colour c) override {
    std::unique_lock lock(mu);
    if (gated) {
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [&] { return !gated; });
    }
    if (clock_) clock_->Advance(perSet);
    if (failAt >= 0 && static_cast<int>(sets.size()) == failAt) {
      failAt = -1;
      return Fail(Error("write failed"));
    }
    sets.emplace_back(led, c);
    return {};
  }
  Status RestoreAll() override {
    std::lock_guard lock(mu);
    ++restores;
    return {};
  }
  Status Flush() override {
    std::lock_guard lock(mu);
    ++flushes;
    return {};
  }
  int Flushes() {
    std::lock_guard lock(mu);
    return flushes;
  }
  void WaitBlocked() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return waiting > 0; });
  }
  void Open() {
    std::lock_guard lock(mu);
    gated = false;
    cv.notify_all();
  }
  std::vector<std::pair<int64_t, rgb::Colour>> Take() {
    std::lock_guard lock(mu);
    return std::exchange(sets, {});
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<int64_t, rgb::Colour>> sets;
  int restores = 0, flushes = 0, waiting = 0, failAt = -1;
  bool gated = false;
  std::chrono::nanoseconds perSet{1ms};

 private:
  ManualClock* clock_;
};

using Sets = std::vector<std::pair<int64_t, rgb::Colour>>;

TEST(Sender, NewestFrameWinsWhileAWriteRuns) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>();
  Sender s(out, clock, false);
  out->gated = true;
  bars::Frame f1{{1, kRed}};
  ASSERT_TRUE(s.Send(&f1));
  auto writer = std::async(std::launch::async, [&] { return s.Drain(); });
  out->WaitBlocked();
  bars::Frame f2{{2, kRed}}, f3{{3, kRed}}, f4{{4, kGreen}};
  ASSERT_TRUE(s.Send(&f2));
  ASSERT_TRUE(s.Send(&f3));
  ASSERT_TRUE(s.Send(&f4));
  out->Open();
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(out->Take(), (Sets{{1, kRed}}));
  EXPECT_TRUE(s.Drain());
  // LED 1 left the frame: one hand-back, then the third frame whole.
  EXPECT_EQ(out->Take(), (Sets{{4, kGreen}}));
  EXPECT_EQ(out->restores, 1);
  EXPECT_FALSE(s.Drain());
}

TEST(Sender, OnlyChangesAreWrittenAndFlushAlwaysRuns) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>(&clock);
  Sender s(out, clock, false);
  bars::Frame f{{1, kRed}, {2, kGreen}, {3, kBlue}};
  ASSERT_TRUE(s.Send(&f));
  s.Drain();
  EXPECT_EQ(out->Take().size(), 3u);
  EXPECT_EQ(s.Cost(), 3ms);
  ASSERT_TRUE(s.Send(&f));
  s.Drain();
  EXPECT_TRUE(out->Take().empty());
  EXPECT_EQ(out->flushes, 2);
  EXPECT_EQ(s.Cost(), 3ms);  // a write that set nothing leaves the cost alone
  f.Set(2, kRed);
  ASSERT_TRUE(s.Send(&f));
  s.Drain();
  EXPECT_EQ(out->Take(), (Sets{{2, kRed}}));
  EXPECT_EQ(s.Cost(), 2600us);  // 3 ms + (1 ms − 3 ms) / 5
  EXPECT_EQ(out->restores, 0);
}

TEST(Sender, LeavingOutALitKeyRestoresAndWritesWhole) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>();
  Sender s(out, clock, false);
  bars::Frame f{{1, kRed}, {2, kGreen}, {3, kBlue}};
  EXPECT_TRUE(s.Send(&f));
  s.Drain();
  out->Take();
  bars::Frame g{{1, kRed}, {3, kBlue}};
  EXPECT_TRUE(s.Send(&g));
  s.Drain();
  EXPECT_EQ(out->restores, 1);
  EXPECT_EQ(out->Take(), (Sets{{1, kRed}, {3, kBlue}}));
}

TEST(Sender, RewritesEverythingEveryFiveSeconds) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>();
  Sender s(out, clock, false);
  bars::Frame f{{1, kRed}, {2, kGreen}};
  EXPECT_TRUE(s.Send(&f));
  s.Drain();
  out->Take();
  clock.Advance(4999ms);
  EXPECT_TRUE(s.Send(&f));
  s.Drain();
  EXPECT_TRUE(out->Take().empty());
  clock.Advance(1ms);
  EXPECT_TRUE(s.Send(&f));
  s.Drain();
  EXPECT_EQ(out->Take().size(), 2u);
  EXPECT_EQ(out->restores, 0);
}

TEST(Sender, AWriteErrorComesBackFromTheNextSend) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>();
  Sender s(out, clock, false);
  out->failAt = 2;
  bars::Frame f{{1, kRed}, {2, kGreen}, {3, kBlue}, {4, kRed}};
  ASSERT_TRUE(s.Send(&f));
  s.Drain();
  EXPECT_EQ(out->Take(), (Sets{{1, kRed}, {2, kGreen}}));
  auto st = s.Send(&f);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write failed");
  s.Drain();
  // The keys set before the failure are not set again.
  EXPECT_EQ(out->Take(), (Sets{{3, kBlue}, {4, kRed}}));
  EXPECT_TRUE(s.Send(&f));
}

TEST(Sender, SendingNoFrameDropsTheWaitingOne) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>();
  Sender s(out, clock, false);
  bars::Frame f{{1, kRed}};
  EXPECT_TRUE(s.Send(&f));
  EXPECT_TRUE(s.Send(nullptr));
  EXPECT_FALSE(s.Drain());
  EXPECT_TRUE(out->Take().empty());
  EXPECT_EQ(out->flushes, 0);
}

TEST(Sender, RestoreWaitsForTheWriteAndDropsTheWaitingFrame) {
  ManualClock clock;
  auto out = std::make_shared<Recorder>();
  Sender s(out, clock);  // with its own task
  out->gated = true;
  bars::Frame f{{1, kRed}}, g{{2, kGreen}};
  EXPECT_TRUE(s.Send(&f));
  out->WaitBlocked();
  EXPECT_TRUE(s.Send(&g));
  auto restored = std::async(std::launch::async, [&] { return s.Restore(); });
  EXPECT_EQ(restored.wait_for(50ms), std::future_status::timeout);
  out->Open();
  EXPECT_TRUE(restored.get());
  s.Settle();
  EXPECT_EQ(out->Take(), (Sets{{1, kRed}}));
  EXPECT_EQ(out->restores, 1);
  // After a hand-back the next frame is written whole.
  EXPECT_TRUE(s.Send(&f));
  s.Stop();
}

TEST(Sender, TaskWritesFramesAndStops) {
  auto out = std::make_shared<Recorder>();
  Sender s(out, Clock::System());
  bars::Frame f{{7, kBlue}};
  EXPECT_TRUE(s.Send(&f));
  for (int i = 0; i < 5000 && out->Flushes() == 0; ++i) std::this_thread::sleep_for(1ms);
  s.Settle();
  EXPECT_EQ(out->Take(), (Sets{{7, kBlue}}));
  s.Stop();
}

// An output that takes frames without waiting while `quick`, sending them when `sends`.
class QuickRecorder : public Recorder, public QuickFlusher {
 public:
  bool Quick() override {
    std::lock_guard lock(mu);
    return quick;
  }
  Result<bool> TryFlush() override {
    std::lock_guard lock(mu);
    ++tries;
    if (fail) return Fail(Error("write failed"));
    return sends;
  }
  bool quick = true, sends = true, fail = false;
  int tries = 0;
};

// The frame loop writes a frame itself when the output takes it without waiting, and otherwise
// leaves it to the sender's task; a frame stored but not sent goes on to the task's Flush.
TEST(Sender, AQuickOutputTakesTheFrameOnTheCallersTask) {
  struct Case {
    std::string name;
    bool quick, sends, fail, dropKey;
    bool here;     // WriteHere took the frame
    bool drained;  // the task then had a frame to write
    Sets sets;     // keys set by either
    int flushes;   // ordinary Flush calls (by the task)
    bool failure;  // Failure reports an error afterwards
  };
  const bars::Frame first{{1, kRed}, {2, kGreen}};
  const std::vector<Case> cases{
      {"quick and sent", true, true, false, false, true, false, {{2, kBlue}}, 0, false},
      {"not quick: the task writes it", false, true, false, false, false, false, {}, 0, false},
      {"stored, not sent: the task flushes it",
       true,
       false,
       false,
       false,
       true,
       true,
       {{2, kBlue}},
       1,
       false},
      {"a key left out goes back first, on the task", true, true, false, true, false, false, {}, 0, false},
      {"a failed send comes back", true, true, true, false, true, false, {{2, kBlue}}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    auto out = std::make_shared<QuickRecorder>();
    Sender s(out, clock, false);
    ASSERT_TRUE(s.Send(&first));
    ASSERT_TRUE(s.Drain());
    out->Take();
    out->flushes = 0;
    out->quick = c.quick;
    out->sends = c.sends;
    out->fail = c.fail;
    bars::Frame next{{1, kRed}, {2, kBlue}};
    if (c.dropKey) next = bars::Frame{{2, kBlue}};
    EXPECT_EQ(s.WriteHere(next), c.here);
    EXPECT_EQ(s.Drain(), c.drained);
    EXPECT_EQ(out->Take(), c.sets);
    EXPECT_EQ(out->flushes, c.flushes);
    EXPECT_EQ(!s.Failure(), c.failure);
  }
  // A frame waiting for the task is never overtaken by one written here.
  auto out = std::make_shared<QuickRecorder>();
  ManualClock clock;
  Sender s(out, clock, false);
  bars::Frame f{{1, kRed}};
  ASSERT_TRUE(s.Send(&f));
  EXPECT_FALSE(s.WriteHere(bars::Frame{{1, kGreen}}));
}

TEST(Sender, NobodyTakesEverything) {
  ManualClock clock;
  Sender s(nobody(), clock, false);
  bars::Frame f{{1, kRed}, {2, kGreen}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(s.Send(&f));
    s.Drain();
    f.Erase(2 - i % 2);
  }
  EXPECT_TRUE(s.Restore());
  EXPECT_TRUE(s.Send(nullptr));
}

}  // namespace
}  // namespace glintry::engine
