// The simulated keyboard.
#include "engine/fake.h"

namespace glintry::engine {

// Keeps the LEDs the engine lights in a map under one mutex, so another thread can read the
// picture and the open count while frames arrive.
Status Fake::Set(int64_t led, rgb::Colour c) {
  std::lock_guard lock(mu_);
  if (c == rgb::Colour{}) {
    lit_.erase(led);
  } else {
    lit_[led] = c;
  }
  return {};
}

Status Fake::RestoreAll() {
  std::lock_guard lock(mu_);
  lit_.clear();
  return {};
}

Status Fake::Close() {
  std::lock_guard lock(mu_);
  // The lit LEDs stay readable after closing.
  closed_ = true;
  return {};
}

std::map<int64_t, rgb::Colour> Fake::Lit() const {
  std::lock_guard lock(mu_);
  return lit_;
}

std::pair<int, bool> Fake::Opened() const {
  std::lock_guard lock(mu_);
  return {opened_, closed_};
}

void Fake::Open() {
  std::lock_guard lock(mu_);
  ++opened_;
  closed_ = false;
}

}  // namespace glintry::engine
