// The service's plain records that the window, the control socket and the history file share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "alert/alert.h"
#include "base/json.h"
#include "control/answers.h"
#include "engine/records.h"
#include "rivals/rivals.h"

namespace glintry::app {

// The most alert-history entries kept.
inline constexpr size_t historyEvents = 100;

// One alert-history entry.
using Received = alert::Received;

// The history file's content: newest first; Seen is when the window last looked, or empty.
struct History {
  std::vector<Received> Events{};
  std::string Seen{};

  friend bool operator==(const History&, const History&) = default;
};

constexpr auto JsonFields(std::type_identity<History>) {
  return std::tuple{json::F("events", &History::Events), json::F("seen", &History::Seen, json::kOmitEmpty)};
}

// Where the settings look for an OpenRGB server, and whether one answers there.
using OpenRGBStatus = control::OpenRGBStatus;

// The engine's devices record, then the OpenRGB server and the rival programs.
struct Devices {
  std::optional<engine::KeyboardInfo> Keyboard{};
  std::string Map{};
  std::string Audio{};
  int64_t Rate = 0;
  std::vector<engine::Step> Steps{};
  std::string Checked{};
  OpenRGBStatus OpenRGB{};
  std::vector<rivals::App> Rivals{};  // written as [] when none run
};

constexpr auto JsonFields(std::type_identity<Devices>) {
  using D = Devices;
  return std::tuple{json::F("keyboard", &D::Keyboard), json::F("map", &D::Map),
                    json::F("audio", &D::Audio),       json::F("rate", &D::Rate),
                    json::F("steps", &D::Steps),       json::F("checked", &D::Checked, json::kOmitEmpty),
                    json::F("openrgb", &D::OpenRGB),   json::F("rivals", &D::Rivals)};
}

}  // namespace glintry::app
