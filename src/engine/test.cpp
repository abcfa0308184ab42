// The test music task: synthetic music pushed straight into the analyser, with progress reports.
#include "base/format.h"
#include "engine/engine.h"
#include "engine/internal.h"
#include "testsignal/signal.h"

namespace glintry::engine {

using namespace std::chrono_literals;

namespace {
constexpr auto kChunkEvery = 10ms;
constexpr auto kReportEvery = 200ms;
constexpr int kChunksASecond = 100;
}  // namespace

Status Engine::StartTest() {
  std::lock_guard lock(mu_);
  if (test_) return {};
  if (!view_) {
    if (m_.Rows() == 0) return Fail(Errorf("the keyboard's map isn't loaded yet"));
    TRY_VOID(build());
  }
  test_ = std::make_shared<detail::Latch>();
  if (plays_ == Mode::Ambient) reset_ = true;
  // The new run waits for the previous run's task, so that run's last report comes first.
  testTask_ =
      std::jthread([this, rate = view_->rate, stop = test_, previous = std::move(testTask_)]() mutable {
        testTask(rate, std::move(stop), std::move(previous));
      });
  return {};
}

void Engine::StopTest() {
  std::lock_guard lock(mu_);
  if (!test_) return;
  test_->Close();
  endTest();
}

void Engine::endTest() {
  test_.reset();
  if (plays_ == Mode::Ambient) reset_ = true;
  // The music's last block would stay in the analyser while nothing else is heard (no sound
  // server, a silent source): the bars would go on showing it. A block of silence lets them fall;
  // what the capture hears next replaces it.
  if (view_) view_->an->Push(std::vector<float>(spectrum::kSize, 0.0F));
}

void Engine::testTask(int rate, std::shared_ptr<detail::Latch> stop, std::jthread previous) {
  if (previous.joinable()) previous.join();
  const double length = std::chrono::duration<double>(testsignal::Length).count();
  testsignal::Signal sig(rate);
  std::vector<float> chunk(std::max(rate / kChunksASecond, 0));
  auto tick = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> reported;
  while (static_cast<double>(sig.Count()) / rate < length) {
    // A ticker that drops what it missed: a busy computer makes the music last longer.
    tick = std::max(tick + kChunkEvery, std::chrono::steady_clock::now() - kChunkEvery);
    {
      std::unique_lock lock(stop->mu);
      if (stop->cv.wait_until(lock, tick, [&] { return stop->closed; })) break;
    }
    const double elapsed = static_cast<double>(sig.Count()) / rate;
    sig.Fill(chunk);
    {
      std::lock_guard lock(mu_);
      if (view_) view_->an->Push(chunk);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!reported || now - *reported >= kReportEvery) {
      reported = now;
      if (ev_)
        ev_->Test({.Running = true,
                   .Elapsed = elapsed,
                   .Length = length,
                   .Part = std::string(testsignal::PartAt(elapsed).Name)});
    }
  }
  {
    std::lock_guard lock(mu_);
    if (test_ == stop) endTest();
  }
  if (ev_) ev_->Test({.Running = false, .Elapsed = 0, .Length = length, .Part = ""});
}

}  // namespace glintry::engine
