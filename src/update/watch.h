// The daily look at the release feed: first a minute after start, then every day, an hour after a
// failed look; a build without a date never looks.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "base/clock.h"
#include "update/release.h"

namespace glintry::update {

inline constexpr auto kFirstCheck = std::chrono::seconds(60);
inline constexpr auto kDaily = std::chrono::hours(24);
inline constexpr auto kRetry = std::chrono::hours(1);

struct WatchOptions {
  std::string feed{};     // the feed's address
  std::string version{};  // this build's; empty when it has none
  std::string built{};    // this build's date; empty in a development build
  // Whether looking is switched on; asked at every wake-up.
  std::function<bool()> enabled{};
  // Called with every release the feed gives that is newer than this build.
  std::function<void(const Release&)> found{};
};

// Runs until `stop`. A failed look is logged as it stands ("glintry-pro: " and the error).
void Watch(std::stop_token stop, const Clock& clock, const WatchOptions& o);

}  // namespace glintry::update
