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
#include "engine/records.h"
#include "rivals/rivals.h"

namespace glintry::app {

// The most alert-history entries kept.
inline constexpr size_t historyEvents = 100;

// One alert-history entry: the event, the rules it played and why it showed nothing.
struct Received {
  std::string Source{};
  std::string Name{};
  std::string Repo{};
  std::string Branch{};
  int64_t Number = 0;
  std::vector<std::string> Rules{};  // written as [] when none played
  std::string At{};                  // local time, RFC 3339, whole seconds
  std::string Missed{};              // "off", "focus" or empty

  alert::Event Event() const { return {Source, Name, Repo, Branch, Number}; }

  friend bool operator==(const Received&, const Received&) = default;
};

constexpr auto JsonFields(std::type_identity<Received>) {
  using R = Received;
  return std::tuple{json::F("source", &R::Source),
                    json::F("name", &R::Name),
                    json::F("repo", &R::Repo, json::kOmitEmpty),
                    json::F("branch", &R::Branch, json::kOmitEmpty),
                    json::F("number", &R::Number, json::kOmitEmpty),
                    json::F("rules", &R::Rules),
                    json::F("at", &R::At),
                    json::F("missed", &R::Missed, json::kOmitEmpty)};
}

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
struct OpenRGBStatus {
  std::string Addr{};
  bool Running = false;

  friend bool operator==(const OpenRGBStatus&, const OpenRGBStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<OpenRGBStatus>) {
  return std::tuple{json::F("addr", &OpenRGBStatus::Addr), json::F("running", &OpenRGBStatus::Running)};
}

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
