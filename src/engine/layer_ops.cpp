// The mode operations that set and read the layers: typing, ambient scene, countdown, focus timer
// and alerts. Each takes mu_ for its whole work; the frame loop picks the change up at its next tick.
#include "engine/compose.h"
#include "engine/engine.h"

namespace glintry::engine {

void Engine::SetTyping(settings::Typing t) {
  std::lock_guard lock(mu_);
  layers_->typing.Set(std::move(t));
}

TypingStatus Engine::Typing() {
  std::lock_guard lock(mu_);
  return layers_->typing.Status(clock_.Now());
}

void Engine::SetTypingCounts(std::string day, std::map<int64_t, int64_t> counts) {
  std::lock_guard lock(mu_);
  layers_->typing.Restore(day, counts, clock_.Now());
}

void Engine::SetAmbient(settings::Ambient a) {
  std::lock_guard lock(mu_);
  // The comparison must come before Set, while the layer still holds the old WhenQuiet. Raising
  // reset_ asks the painter to hand the keyboard back to its own lighting; during a cross-fade the
  // painter keeps the request until the fade is over.
  if (a.WhenQuiet != layers_->ambient.Settings().WhenQuiet) reset_ = true;
  layers_->ambient.Set(std::move(a));
}

settings::Ambient Engine::Ambient() {
  std::lock_guard lock(mu_);
  return layers_->ambient.Settings();
}

void Engine::StartCountdown(std::chrono::nanoseconds d, std::string name) {
  std::lock_guard lock(mu_);
  layers_->countdown.Start(clock_.Now(), d, std::move(name));
}

void Engine::StopCountdown() {
  std::lock_guard lock(mu_);
  // Stopping what doesn't run must leave reset_ alone, or the keyboard would flick back to its own
  // lighting in the middle of another picture.
  if (!layers_->countdown.Running()) return;
  layers_->countdown.Stop();
  reset_ = true;
}

CountdownStatus Engine::Countdown() {
  std::lock_guard lock(mu_);
  return layers_->countdown.Status(clock_.Now());
}

void Engine::SetFocus(settings::Focus f) {
  std::lock_guard lock(mu_);
  layers_->focus.Set(std::move(f));
}

void Engine::StartFocus() {
  std::lock_guard lock(mu_);
  layers_->focus.Start(clock_.Now());
}

void Engine::StartFocusFor(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  layers_->focus.Start(clock_.Now(), d);
}

void Engine::StopFocus() {
  std::lock_guard lock(mu_);
  // As with the countdown, only a timer that really ran asks for a hand-back.
  if (!layers_->focus.Running()) return;
  layers_->focus.Stop();
  reset_ = true;
}

FocusStatus Engine::Focus() {
  std::lock_guard lock(mu_);
  return layers_->focus.Status(clock_.Now());
}

void Engine::SetRules(std::vector<settings::Rule> rules) {
  std::lock_guard lock(mu_);
  layers_->notes.SetRules(std::move(rules));
}

std::vector<std::string> Engine::Alert(const alert::Event& ev) {
  std::lock_guard lock(mu_);
  // The focus timer's quiet state is read under the same hold of mu_ as the event is handled, so
  // no focus change can fall between the two.
  return layers_->notes.Handle(clock_.Now(), layers_->focus.Quiet(), ev);
}

void Engine::TryRule(const settings::Rule& r) {
  std::lock_guard lock(mu_);
  layers_->notes.Fire(clock_.Now(), r);
  // Light fires a rule in the same way but leaves solo as it is.
  layers_->solo = r.ID;
}

void Engine::Light(const settings::Rule& r) {
  std::lock_guard lock(mu_);
  layers_->notes.Fire(clock_.Now(), r);
}

std::vector<std::string> Engine::Playing() {
  std::lock_guard lock(mu_);
  return layers_->notes.Names();
}

bool Engine::ClearRule(std::string_view id) {
  std::lock_guard lock(mu_);
  // An id that isn't there gives false and asks for no hand-back, so repeated calls don't disturb
  // the picture.
  if (!layers_->notes.Remove(id)) return false;
  reset_ = true;
  return true;
}

void Engine::ClearAlerts() {
  std::lock_guard lock(mu_);
  if (layers_->notes.Clear()) reset_ = true;
}

}  // namespace glintry::engine
