// One answer line of the `watch` stream, as the application writes it and clients read it.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>

#include "base/json.h"

namespace glintry::control {

// An event's name and its value.
struct WatchEvent {
  std::string Event;
  json::Raw Data;
};

constexpr auto JsonFields(std::type_identity<WatchEvent>) {
  return std::tuple{json::F("event", &WatchEvent::Event), json::F("data", &WatchEvent::Data)};
}

}  // namespace glintry::control
