// Answers of the control socket's reading commands (status, the web-hook services and the OpenRGB
// part of devices): the one description that the application writes and the command line reads.
// The parts that the engine owns (its connection steps, the countdown and the focus timer) are its
// own records, which this package does not link; the status record takes them as parameters, and
// the application and the command line name the engine's.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::control {

// The kinds a web-hook service may be made as, as the relay knows them.
inline constexpr std::string_view kServiceKinds[] = {"github", "forgejo", "webhook"};

// Where a service's link to the relay stands, as the service writes it.
inline constexpr std::string_view kServiceStates[] = {"connecting", "connected", "offline", "gone"};

// A word of one of the sets above, kept as the text that came: a word of another version still
// shows, is written back unchanged and can be named to remove what it belongs to.
struct Word {
  std::string Text{};

  friend bool operator==(const Word&, const Word&) = default;
  friend bool operator==(const Word& w, std::string_view text) { return w.Text == text; }
};

// The kind of a web-hook service: one of kServiceKinds.
struct ServiceKind : Word {};
void JsonWrite(json::Writer& w, const ServiceKind& k);
Status JsonRead(const json::Value& in, ServiceKind& out, const json::Path& at);
std::vector<std::string_view> JsonWords(std::type_identity<ServiceKind>);

// The state of a service's link: one of kServiceStates.
struct ServiceState : Word {};
void JsonWrite(json::Writer& w, const ServiceState& s);
Status JsonRead(const json::Value& in, ServiceState& out, const json::Path& at);
std::vector<std::string_view> JsonWords(std::type_identity<ServiceState>);

// One web-hook service as the window, the control socket and the command line show it.
struct ServiceStatus {
  std::string ID{};
  ServiceKind Kind{};
  std::string URL{};
  std::string Secret{};
  std::string Added{};
  ServiceState State{};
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
