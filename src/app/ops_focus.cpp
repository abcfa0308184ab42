// The service's side of the focus timer, the typing statistics and the countdown: the operations
// and the two once-a-second watches that report them to the window.
#include <cmath>
#include <limits>

#include "app/app.h"

namespace glintry::app {

namespace {

// Both watches tick this often; the typing counts are saved every kSaveTicks ticks of typing.
constexpr auto kWatchTick = std::chrono::seconds(1);
constexpr int kSaveTicks = 30;

// Minutes as a span, any fraction of a nanosecond dropped; a value past the span's range is held
// at its end, and one that is not a number is none.
std::chrono::nanoseconds minutesSpan(double minutes) {
  const double ns = minutes * 60e9;
  if (std::isnan(ns)) return {};
  constexpr double top = static_cast<double>(std::numeric_limits<int64_t>::max());
  if (ns >= top) return std::chrono::nanoseconds::max();
  if (ns <= -top) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

}  // namespace

void App::focusChanged(const engine::FocusStatus& f) {
  ui_->EmitValue(events::kFocus, f);
  trayChanged();
}

void App::StartFocus() {
  if (!eng_) return;
  eng_->StartFocus();
  focusChanged(eng_->Focus());
}

void App::StopFocus() {
  if (!eng_) return;
  eng_->StopFocus();
  focusChanged(eng_->Focus());
}

engine::FocusStatus App::Focus() { return eng_ ? eng_->Focus() : engine::FocusStatus{}; }

engine::TypingStatus App::Typing() { return eng_ ? eng_->Typing() : engine::TypingStatus{}; }

void App::StartCountdown(double minutes, const std::string& name) {
  if (eng_) eng_->StartCountdown(minutesSpan(minutes), name);
}

void App::StopCountdown() {
  if (eng_) eng_->StopCountdown();
}

engine::CountdownStatus App::Countdown() { return eng_ ? eng_->Countdown() : engine::CountdownStatus{}; }

// The next tick after `next`; ticks missed while the task was held up are dropped, not caught up.
Clock::Mono App::nextTick(Clock::Mono next) const {
  next += kWatchTick;
  return std::max(next, clock_.Now());
}

void App::watchFocus(std::stop_token stop) {
  bool wasEmpty = true;
  auto next = clock_.Now();
  for (;;) {
    next = nextTick(next);
    if (!clock_.SleepUntil(next, stop)) return;
    engine::FocusStatus f = eng_->Focus();
    if (!f.Phase.empty() || !wasEmpty) focusChanged(f);
    wasEmpty = f.Phase.empty();
  }
}

void App::watchTyping(std::stop_token stop) {
  int ticks = 0;
  auto next = clock_.Now();
  for (;;) {
    next = nextTick(next);
    if (!clock_.SleepUntil(next, stop)) return;
    if (saved_.Plays() != "typing") continue;
    if (ui_->Passes()) ui_->EmitValue(events::kTyping, eng_->Typing());
    if (++ticks % kSaveTicks == 0) saveTyping();
  }
}

}  // namespace glintry::app
