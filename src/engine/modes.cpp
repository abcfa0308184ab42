// What plays, the CPU bars, the cross-fade length, pause, the window's view and computer sleep.
#include <cmath>

#include "base/format.h"
#include "base/log.h"
#include "engine/engine.h"
#include "engine/internal.h"
#include "engine/maps.h"

namespace glintry::engine {

using namespace std::chrono_literals;

namespace {
constexpr auto kSleepWait = 1s;
// With the target at 1 a bar goes from 0 to 0.15, then to 0.2775, nearing it ever more slowly.
constexpr double kCoreSmoothing = 0.15;  // share of the way a CPU bar moves each tick
}  // namespace

Status Engine::SetPlays(std::string plays) {
  const auto mode = ModeOf(plays);
  if (!mode) return Fail(Errorf("plays %q: want one of %v", plays, settings::Modes));
  return SetPlays(*mode);
}

Status Engine::SetPlays(Mode plays) {
  std::lock_guard lock(mu_);
  if (plays == plays_) return {};
  // Worked out before plays_ is overwritten, because leaving the CPU mode needs a rebuild just as
  // entering it does.
  const bool cpu = plays == Mode::CPU || plays_ == Mode::CPU;
  plays_ = plays;
  reset_ = true;
  if (!cpu) return {};
  // Emptied so that coreLevels starts the bars from zero.
  shown_.clear();
  if (view_) return build();
  return {};
}

Status Engine::SetSystem(const settings::System& s) {
  std::lock_guard lock(mu_);
  if (s.Colours == sysColours_) return {};
  sysColours_ = s.Colours;
  if (view_) return build();
  return {};
}

void Engine::SetCores(std::vector<double> cores) {
  std::lock_guard lock(mu_);
  cores_ = std::move(cores);
}

void Engine::SetTransitions(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  fadeFor_ = std::clamp(d, std::chrono::nanoseconds(0), MaxTransition);
}

void Engine::SetSeen(bool seen) {
  std::lock_guard lock(mu_);
  unseen_ = !seen;
}

void Engine::SetPaused(bool paused) {
  std::lock_guard lock(mu_);
  paused_ = paused;
  reset_ = true;
}

bool Engine::Paused() {
  std::lock_guard lock(mu_);
  return paused_;
}

void Engine::Sleep(bool on) {
  std::shared_ptr<detail::Latch> made;
  {
    std::lock_guard lock(mu_);
    // Only the change from awake to asleep makes a latch; a repeated Sleep(true) returns without
    // waiting.
    if (on && !asleep_) made = slept_ = std::make_shared<detail::Latch>();
    asleep_ = on;
    reset_ = true;
    // A Sleep call still waiting holds its own reference in `made`, so dropping the latch here is
    // harmless to it.
    if (!on) slept_.reset();
  }
  // Waits with mu_ released, because the painter needs it to hand the keyboard back and close the
  // latch. After 1 s it gives up and only logs.
  if (made && !made->WaitFor(kSleepWait))
    log::Printf("the keyboard didn't go back to its layout before sleep");
}

Result<FindInfo> Engine::FindStart() {
  std::lock_guard lock(mu_);
  if (!kb_) return Fail(Errorf("connect a keyboard first: finding keys lights them one at a time"));
  finding_ = true;
  // No LED is chosen yet, so the painter lights none until FindLight names one.
  find_ = -1;
  return FindInfo{.Keyboard = found_.name,
                  .LEDs = detail::LEDCount(found_),
                  .Names = found_.ctl ? found_.ctl->LEDs : std::vector<std::string>{}};
}

void Engine::FindLight(int64_t led) {
  std::lock_guard lock(mu_);
  if (finding_) find_ = led;
}

void Engine::FindStop() {
  std::lock_guard lock(mu_);
  // The painter notices at its next tick and hands the keyboard back.
  finding_ = false;
}

void Engine::coreLevels(int bands, int top, std::vector<int>& out) {
  // A changed band count restarts all bars from zero, as the old heights belong to other bands.
  if (static_cast<int>(shown_.size()) != bands) shown_.assign(bands, 0.0);
  out.resize(bands);
  const int n = static_cast<int>(cores_.size());
  for (int b = 0; b < bands; ++b) {
    // Spreads the cores over the bands: with 4 cores and 10 bands, bands 0 to 2 show core 0, 3 and
    // 4 core 1, 5 to 7 core 2, and 8 and 9 core 3.
    const double want = n == 0 ? 0 : cores_[std::min(b * n / bands, n - 1)];
    shown_[b] += (want - shown_[b]) * kCoreSmoothing;
    // Only the output is rounded; shown_ keeps the fraction, or small steps would be lost. With a
    // top of 20, 0.2775 gives 5.55 and so level 6.
    out[b] = static_cast<int>(std::round(top * shown_[b]));
  }
}

}  // namespace glintry::engine
