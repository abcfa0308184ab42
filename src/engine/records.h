// The engine's records: connection steps, the layout, devices, test progress and what a keyboard
// search found. Plain values that the window, the control socket and the command line read
// without the engine itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "engine/devices.h"
#include "keysel/keysel.h"
#include "qmk/shape.h"

namespace glintry::openrgb {
struct Controller;
}  // namespace glintry::openrgb

namespace glintry::engine {

// How long the picture's cross-fade takes by default, and at most.
inline constexpr std::chrono::nanoseconds DefaultTransition = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds MaxTransition = std::chrono::seconds(5);

// What the keyboard plays: the equaliser over the music, CPU bars, an ambient scene or the
// typing picture.
enum class Mode { Music, CPU, Ambient, Typing };

// The mode a settings text names ("music", "cpu", "ambient" or "typing"; empty is "music").
std::optional<Mode> ModeOf(std::string_view text);

// A step's state.
enum class State { Pending, Running, Done, Warning, Failed };
inline constexpr State Pending = State::Pending;
inline constexpr State Running = State::Running;
inline constexpr State Done = State::Done;
inline constexpr State Warning = State::Warning;
inline constexpr State Failed = State::Failed;

// "pending", "running", "done", "warning" or "failed".
std::string_view Text(State s);
void JsonWrite(json::Writer& w, State s);
Status JsonRead(const json::Value& in, State& out, const json::Path& at);
// Every text a state is written as, in the order of the enum (for the page's generated types).
std::vector<std::string_view> JsonWords(std::type_identity<State>);

// How a keyboard is reached: a ZSA board on USB or an OpenRGB SDK server; none when there is no
// keyboard.
enum class Via { None, USB, OpenRGB };

// "", "usb" or "openrgb".
std::string_view Text(Via v);
void JsonWrite(json::Writer& w, Via v);
Status JsonRead(const json::Value& in, Via& out, const json::Path& at);
std::vector<std::string_view> JsonWords(std::type_identity<Via>);

// One connection step as the window and the command line show it.
struct Step {
  std::string ID{};
  std::string Label{};
  engine::State State = Pending;
  std::string Detail{};
  std::string Fix{};
  std::string Command{};
  bool Reconnecting = false;

  friend bool operator==(const Step&, const Step&) = default;
};

constexpr auto JsonFields(std::type_identity<Step>) {
  using S = Step;
  return std::tuple{json::F("id", &S::ID),
                    json::F("label", &S::Label),
                    json::F("state", &S::State),
                    json::F("detail", &S::Detail, json::kOmitEmpty),
                    json::F("fix", &S::Fix, json::kOmitEmpty),
                    json::F("command", &S::Command, json::kOmitEmpty),
                    json::F("reconnecting", &S::Reconnecting, json::kOmitEmpty)};
}

// The key map in use as the window and the control socket see it.
struct Layout {
  std::string Name{};
  std::string Source{};
  int64_t Rows = 0;
  int64_t Cols = 0;
  std::vector<int64_t> LEDs{};
  std::optional<qmk::Shape> Shape{};  // the key geometry that fits this map
  std::vector<keysel::Off> Off{};     // LEDs off the grid with their nearest grid cell

  // The grid that key-selection words resolve against.
  keysel::Grid Grid() const {
    return keysel::Grid{static_cast<int>(Rows), static_cast<int>(Cols), LEDs, Off};
  }
};

constexpr auto JsonFields(std::type_identity<Layout>) {
  using L = Layout;
  return std::tuple{json::F("name", &L::Name),
                    json::F("source", &L::Source),
                    json::F("rows", &L::Rows),
                    json::F("cols", &L::Cols),
                    json::F("leds", &L::LEDs),
                    json::F("shape", &L::Shape, json::kOmitEmpty),
                    json::F("off", &L::Off, json::kOmitEmpty)};
}

// Progress of the test music.
struct TestStatus {
  bool Running = false;
  double Elapsed = 0;
  double Length = 0;
  std::string Part{};

  friend bool operator==(const TestStatus&, const TestStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<TestStatus>) {
  using T = TestStatus;
  return std::tuple{json::F("running", &T::Running), json::F("elapsed", &T::Elapsed),
                    json::F("length", &T::Length), json::F("part", &T::Part)};
}

// The connected keyboard as reported.
struct KeyboardInfo {
  std::string Name{};
  engine::Via Via = engine::Via::None;
  std::string Speed{};
  int64_t Protocol = 0;
  int64_t LEDs = 0;
  int64_t Rate = 0;
  std::string Slower{};
};

constexpr auto JsonFields(std::type_identity<KeyboardInfo>) {
  using K = KeyboardInfo;
  return std::tuple{json::F("name", &K::Name),
                    json::F("via", &K::Via),
                    json::F("speed", &K::Speed, json::kOmitEmpty),
                    json::F("protocol", &K::Protocol, json::kOmitEmpty),
                    json::F("leds", &K::LEDs),
                    json::F("rate", &K::Rate),
                    json::F("slower", &K::Slower, json::kOmitEmpty)};
}

// What is connected.
struct Devices {
  std::optional<KeyboardInfo> Keyboard;
  std::string Map;
  std::string Audio;
  int64_t Rate = 0;
  std::vector<Step> Steps;
  std::string Checked;
};

constexpr auto JsonFields(std::type_identity<Devices>) {
  using D = Devices;
  return std::tuple{json::F("keyboard", &D::Keyboard), json::F("map", &D::Map),
                    json::F("audio", &D::Audio),       json::F("rate", &D::Rate),
                    json::F("steps", &D::Steps),       json::F("checked", &D::Checked, json::kOmitEmpty)};
}

// What find-keys mode starts with.
struct FindInfo {
  std::string Keyboard{};
  int64_t LEDs = 0;
  std::vector<std::string> Names{};
};

constexpr auto JsonFields(std::type_identity<FindInfo>) {
  using F = FindInfo;
  return std::tuple{json::F("keyboard", &F::Keyboard), json::F("leds", &F::LEDs),
                    json::F("names", &F::Names, json::kOmitEmpty)};
}

// What one keyboard search found; no keyboard means every field is empty.
struct Found {
  std::shared_ptr<Keyboard> kb{};
  std::string name{};
  engine::Via via = Via::None;
  std::string speed{};  // how colours travel to a ZSA board
  int64_t proto = 0;    // the ZSA firmware's protocol version
  // The OpenRGB controller as the device was opened; none for a ZSA board.
  std::shared_ptr<const openrgb::Controller> ctl{};
};

// Periods and waits of the engine's background work; zero means the default.
struct Timings {
  std::chrono::nanoseconds reconnectEvery{0};  // keyboard watchdog, 2 s
  std::chrono::nanoseconds audioEvery{0};      // audio watchdog, 3 s
  std::chrono::nanoseconds captureWait{0};     // an audio source opening, 10 s
  std::chrono::nanoseconds quitWait{0};        // Quit's last try for a lost keyboard, 3 s
};

}  // namespace glintry::engine
