// The settings in memory: the settings in force, the file they are saved to, and the edit lock
// that keeps changes from losing each other.
#pragma once

#include <mutex>
#include <string>

#include "base/error.h"
#include "settings/settings.h"

namespace glintry::app {

// Lock order: Edits(), then the service's save lock, then mu_ (held only to copy or replace set_).
class Store {
 public:
  // Held for the whole read, change, check, hand-over and write of one change.
  std::mutex& Edits() { return edits_; }

  // Set once, before any task that reads it starts.
  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }

  // A copy of the settings in force.
  settings::Settings Get();
  // What the settings in force play, without copying the rest.
  std::string Plays();
  void Put(settings::Settings s);
  // Writes the settings file (checked again, mode 0644, replaced atomically), then keeps `s`.
  // The file is written without mu_; the caller's save lock keeps writers apart.
  Status Save(const settings::Settings& s);

 private:
  std::mutex edits_;
  std::string path_;
  std::mutex mu_;  // guards set_
  settings::Settings set_ = settings::Default();
};

}  // namespace glintry::app
