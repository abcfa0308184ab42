// The mode operations that set and read the layers: typing, ambient scene, countdown, focus timer
// and alerts. Each takes mu_ for its whole work; the frame loop picks the change up at its next tick.
#include "engine/engine.h"

namespace glintry::engine {

// The alert layer also places the off-grid keys (by their nearest grid cell); the other layers
// use the grid alone.
void Engine::placeLayers(const std::vector<keysel::Off>& off) {
  notes_.Place(preview_, off);
  focus_.Place(preview_);
  typing_.Place(preview_);
  ambient_.Place(preview_);
  countdown_.Place(preview_);
}

void Engine::SetTyping(settings::Typing t) {
  std::lock_guard lock(mu_);
  typing_.Set(std::move(t));
}

TypingStatus Engine::Typing() {
  std::lock_guard lock(mu_);
  return typing_.Status(clock_.Now());
}

void Engine::SetTypingCounts(std::string day, std::map<int64_t, int64_t> counts) {
  std::lock_guard lock(mu_);
  typing_.Restore(day, counts, clock_.Now());
}

void Engine::SetAmbient(settings::Ambient a) {
  std::lock_guard lock(mu_);
  if (a.WhenQuiet != ambient_.Settings().WhenQuiet) reset_ = true;
  ambient_.Set(std::move(a));
}

settings::Ambient Engine::Ambient() {
  std::lock_guard lock(mu_);
  return ambient_.Settings();
}

void Engine::StartCountdown(std::chrono::nanoseconds d, std::string name) {
  std::lock_guard lock(mu_);
  countdown_.Start(clock_.Now(), d, std::move(name));
}

void Engine::StopCountdown() {
  std::lock_guard lock(mu_);
  if (!countdown_.Running()) return;
  countdown_.Stop();
  reset_ = true;
}

CountdownStatus Engine::Countdown() {
  std::lock_guard lock(mu_);
  return countdown_.Status(clock_.Now());
}

void Engine::SetFocus(settings::Focus f) {
  std::lock_guard lock(mu_);
  focus_.Set(std::move(f));
}

void Engine::StartFocus() {
  std::lock_guard lock(mu_);
  focus_.Start(clock_.Now());
}

void Engine::StartFocusFor(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  focus_.Start(clock_.Now(), d);
}

void Engine::StopFocus() {
  std::lock_guard lock(mu_);
  if (!focus_.Running()) return;
  focus_.Stop();
  reset_ = true;
}

FocusStatus Engine::Focus() {
  std::lock_guard lock(mu_);
  return focus_.Status(clock_.Now());
}

void Engine::SetRules(std::vector<settings::Rule> rules) {
  std::lock_guard lock(mu_);
  notes_.SetRules(std::move(rules));
}

std::vector<std::string> Engine::Alert(const alert::Event& ev) {
  std::lock_guard lock(mu_);
  return notes_.Handle(clock_.Now(), focus_.Quiet(), ev);
}

void Engine::TryRule(const settings::Rule& r) {
  std::lock_guard lock(mu_);
  notes_.Fire(clock_.Now(), r);
  solo_ = r.ID;
}

void Engine::Light(const settings::Rule& r) {
  std::lock_guard lock(mu_);
  notes_.Fire(clock_.Now(), r);
}

std::vector<std::string> Engine::Playing() {
  std::lock_guard lock(mu_);
  return notes_.Names();
}

bool Engine::ClearRule(std::string_view id) {
  std::lock_guard lock(mu_);
  if (!notes_.Remove(id)) return false;
  reset_ = true;
  return true;
}

void Engine::ClearAlerts() {
  std::lock_guard lock(mu_);
  if (notes_.Clear()) reset_ = true;
}

}  // namespace glintry::engine
