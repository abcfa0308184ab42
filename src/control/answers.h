// Answers of the control socket's reading commands (status, the web-hook services and the OpenRGB
// part of devices): the one description that the application writes and the command line reads.
// The parts that the engine owns (its connection steps, the countdown and the focus timer) are its
// own records, which this package does not link; the status record takes them as parameters, and
// the application and the command line name the engine's.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::control {

// One web-hook service as the window, the control socket and the command line show it.
struct ServiceStatus {
  std::string ID{};
  std::string Kind{};  // "github", "forgejo" or "webhook"
  std::string URL{};
  std::string Secret{};
  std::string Added{};
  std::string State{};   // "connecting", "connected", "offline" or "gone"
  std::string Error{};   // the text that came with the last state
  std::string Pinged{};  // when the last event arrived, RFC 3339
  bool RequireSecret = false;

  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<ServiceStatus>) {
  using S = ServiceStatus;
  return std::tuple{json::F("id", &S::ID),
                    json::F("kind", &S::Kind),
                    json::F("url", &S::URL),
                    json::F("secret", &S::Secret),
                    json::F("added", &S::Added),
                    json::F("state", &S::State),
                    json::F("error", &S::Error, json::kOmitEmpty),
                    json::F("pinged", &S::Pinged, json::kOmitEmpty),
                    json::F("requireSecret", &S::RequireSecret)};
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

// The application's state as `status` answers it; keys in the order clients show them. StepT,
// CountdownT and FocusT are the engine's records of a connection step, the countdown and the focus
// timer.
template <class StepT, class CountdownT, class FocusT>
struct StatusOf {
  bool On = false;
  std::string Keyboard;
  std::vector<StepT> Steps;
  std::string Plays;
  std::string Bars;
  bool Typing = false;
  std::string Ambient;
  CountdownT Countdown{};
  FocusT Focus{};
  std::vector<std::string> Playing;  // [] when nothing plays
  std::vector<ServiceStatus> Services;
  std::string Audio;
  std::string Update;
};

template <class Step, class Countdown, class Focus>
constexpr auto JsonFields(std::type_identity<StatusOf<Step, Countdown, Focus>>) {
  using S = StatusOf<Step, Countdown, Focus>;
  return std::tuple{json::F("on", &S::On),
                    json::F("keyboard", &S::Keyboard, json::kOmitEmpty),
                    json::F("steps", &S::Steps),
                    json::F("plays", &S::Plays),
                    json::F("bars", &S::Bars),
                    json::F("typing", &S::Typing),
                    json::F("ambient", &S::Ambient, json::kOmitEmpty),
                    json::F("countdown", &S::Countdown),
                    json::F("focus", &S::Focus),
                    json::F("playing", &S::Playing),
                    json::F("services", &S::Services),
                    json::F("audio", &S::Audio, json::kOmitEmpty),
                    json::F("update", &S::Update, json::kOmitEmpty)};
}

}  // namespace glintry::control
