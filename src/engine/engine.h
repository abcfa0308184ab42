// The lighting engine: connects keyboard, key map and audio in visible steps, turns the sound into
// equaliser bars, composes each frame with its layers and sends it to the keyboard and the window.
//
// Lock order: the start lock, then reportMu_, then mu_. The Events sink and every keyboard call
// run with mu_ released; Step of Events runs under reportMu_ so reports arrive in order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "alert/alert.h"
#include "bars/frame.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "engine/alert_layer.h"
#include "engine/ambient_layer.h"
#include "engine/countdown.h"
#include "engine/devices.h"
#include "engine/focus.h"
#include "engine/preview.h"
#include "engine/typing.h"
#include "keysel/keysel.h"
#include "layout/grid.h"
#include "layout/map.h"
#include "openrgb/controller.h"
#include "qmk/shape.h"
#include "settings/settings.h"

namespace glintry::engine {

// How long the picture's cross-fade takes by default, and at most.
inline constexpr std::chrono::nanoseconds DefaultTransition = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds MaxTransition = std::chrono::seconds(5);

// A step's state: "pending", "running", "done", "warning" or "failed".
using State = std::string;
inline constexpr std::string_view Pending = "pending";
inline constexpr std::string_view Running = "running";
inline constexpr std::string_view Done = "done";
inline constexpr std::string_view Warning = "warning";
inline constexpr std::string_view Failed = "failed";

// One connection step as the window and the command line show it.
struct Step {
  std::string ID{};
  std::string Label{};
  engine::State State{};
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
  std::string Via{};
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

// The engine's sink, implemented by its owner. Never called with the engine's lock held.
class Events {
 public:
  virtual ~Events() = default;
  virtual void Frame(const Preview& p) = 0;
  virtual void Step(const engine::Step& s) = 0;
  virtual void Test(const TestStatus& t) = 0;
};

// What one keyboard search found; no keyboard means every field is empty.
struct Found {
  std::shared_ptr<Keyboard> kb{};
  std::string name{};
  std::string via{};    // "usb" or "openrgb"
  std::string speed{};  // how colours travel to a ZSA board
  int64_t proto = 0;    // the ZSA firmware's protocol version
  // The OpenRGB controller as the device was opened; none for a ZSA board.
  std::shared_ptr<const openrgb::Controller> ctl{};
};

// A keyboard search: what it found and the keyboard step to report.
using ConnectFn = std::function<std::pair<Found, engine::Step>(const settings::Equaliser&)>;
// Receives captured mono samples; the list is valid only during the call.
using SampleFn = std::function<void(std::span<const float>)>;
// Opens an audio source for a device name (empty: the system output).
using CaptureFn = std::function<Result<std::shared_ptr<AudioSource>>(const std::string& device, SampleFn fn)>;

class Fake;
class Painter;

namespace detail {
struct Pipe;
struct AudioQueue;
struct Latch;
class StartLock;
}  // namespace detail

// Periods and waits of the engine's background work; zero means the default.
struct Timings {
  std::chrono::nanoseconds reconnectEvery{0};  // keyboard watchdog, 2 s
  std::chrono::nanoseconds audioEvery{0};      // audio watchdog, 3 s
  std::chrono::nanoseconds captureWait{0};     // an audio source opening, 10 s
  std::chrono::nanoseconds quitWait{0};        // Quit's last try for a lost keyboard, 3 s
};

class Engine {
 public:
  // An engine, not started, writing to the null output, with a 1 s cross-fade and four pending
  // steps. `clock` must outlive the engine.
  Engine(settings::Equaliser set, std::shared_ptr<Events> ev, const Clock& clock = Clock::System());
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Set before Start: the search for keyboards, the audio capture, the waits.
  void SetConnect(ConnectFn fn) { connectFn_ = std::move(fn); }
  void SetCapture(CaptureFn fn) { captureFn_ = std::move(fn); }
  void SetTimings(Timings t) { timings_ = t; }
  // Puts a simulated keyboard and a silent source in place of the devices.
  std::shared_ptr<Fake> UseFake(std::string name);

  // Runs the connection steps once; the error of the step that stopped the start.
  Status Start();
  // Takes new equaliser settings; an error when the equaliser refuses them (nothing changes then).
  Status Apply(const settings::Equaliser& set);
  // Stops the test music, the audio source and the keyboard.
  void Stop();
  // Stops the engine for good, handing back a keyboard that was lost.
  void Quit();
  // The frame loop, on the caller's task, until `stop` is requested.
  void Run(std::stop_token stop);

  std::vector<engine::Step> Steps();
  engine::Layout Layout();
  engine::Devices Devices();
  std::string KeyboardName();
  void SetMaps(std::map<std::string, std::vector<std::vector<int64_t>>> maps);
  double Level();

  Status StartTest();
  void StopTest();

  Status SetPlays(std::string plays);
  Status SetSystem(const settings::System& s);
  void SetCores(std::vector<double> cores);
  void SetTransitions(std::chrono::nanoseconds d);
  void SetSeen(bool seen);
  void SetPaused(bool paused);
  bool Paused();
  void Sleep(bool on);

  // The layers' settings and state. Each takes effect from the next frame.
  void SetTyping(settings::Typing t);
  TypingStatus Typing();
  // Takes saved typing counts when `day` (year-month-day) is today in local time.
  void SetTypingCounts(std::string day, std::map<int64_t, int64_t> counts);
  void SetAmbient(settings::Ambient a);
  settings::Ambient Ambient();
  void StartCountdown(std::chrono::nanoseconds d, std::string name);
  void StopCountdown();
  CountdownStatus Countdown();
  void SetFocus(settings::Focus f);
  // A work phase of the settings' minutes, or of `d`; either replaces a running phase.
  void StartFocus();
  void StartFocusFor(std::chrono::nanoseconds d);
  void StopFocus();
  FocusStatus Focus();

  // Alerts: the rules, events, rules tried or keys lit directly, and what plays.
  void SetRules(std::vector<settings::Rule> rules);
  // Clears what the event clears and fires the matching rules (only held ones during a quiet
  // focus work phase); the names of the rules fired.
  std::vector<std::string> Alert(const alert::Event& ev);
  // Plays the rule whatever its switch and event, alone without the picture below, until it ends.
  void TryRule(const settings::Rule& r);
  // Plays the rule beside whatever plays.
  void Light(const settings::Rule& r);
  std::vector<std::string> Playing();
  // Stops the rule's effects; whether one played.
  bool ClearRule(std::string_view id);
  void ClearAlerts();

  // Find-keys mode: one LED at a time lit white on a dark keyboard.
  Result<FindInfo> FindStart();
  void FindLight(int64_t led);
  void FindStop();

  // One pass of each watchdog (Run's tasks call these on their periods).
  void LookForKeyboard();
  void CheckAudio();

 private:
  friend class Painter;
  friend class Fake;

  void report(engine::Step s);
  void placeLayers(const std::vector<keysel::Off>& off);  // mu_ held
  Status start();
  Status listen(const settings::Equaliser& set);
  Result<std::shared_ptr<AudioSource>> capture(const std::string& device);
  std::pair<Found, engine::Step> connect(const settings::Equaliser& set);
  Status build();  // mu_ held
  void lose(const std::shared_ptr<rgb::LEDs>& out, const Error& err);
  void takeAudio();  // mu_ held
  // The frame with each off-grid LED given its grid LED's colour (mu_ held).
  void fill(const bars::Frame& frame, bars::Frame& out);
  void coreLevels(int bands, int top, std::vector<int>& out);  // mu_ held
  void watchLost(const std::shared_ptr<Keyboard>& kb);
  // Gives a keyboard that reports key presses the engine's handler.
  void watchKeys(const std::shared_ptr<Keyboard>& kb);
  // A key press at a switch-matrix position; lights its key while the typing picture plays.
  void keyPressed(int row, int col, bool down);
  layout::Map mapOrDefault();
  engine::Layout layoutLocked();    // mu_ held
  void setKeyboardLocked(Found f);  // mu_ held
  void testTask(int rate, std::shared_ptr<detail::Latch> stop, std::jthread previous);

  const Clock& clock_;
  std::shared_ptr<Events> ev_;
  std::unique_ptr<detail::StartLock> startMu_;
  std::mutex reportMu_;
  Timings timings_;
  std::shared_ptr<std::atomic<bool>> capturing_ = std::make_shared<std::atomic<bool>>(false);
  std::string looked_;
  ConnectFn connectFn_;
  CaptureFn captureFn_;
  std::shared_ptr<detail::AudioQueue> audio_;

  std::mutex mu_;  // guards every field below
  std::vector<engine::Step> steps_;
  settings::Equaliser set_;
  std::shared_ptr<Keyboard> kb_;
  Found found_;
  std::shared_ptr<Keyboard> lost_;  // the board lose() dropped, let go by the watchdog
  int64_t find_ = -1;
  bool finding_ = false;
  std::string source_;
  std::optional<std::map<std::string, std::vector<std::vector<int64_t>>>> maps_;
  std::shared_ptr<rgb::LEDs> out_;
  layout::Map m_;
  layout::Grid preview_;
  std::map<int64_t, int64_t> off_;
  std::shared_ptr<AudioSource> src_;
  int rate_ = 0;
  std::shared_ptr<detail::Pipe> view_;
  bool paused_ = false;
  bool unseen_ = false;
  bool asleep_ = false;
  std::shared_ptr<detail::Latch> slept_;
  bool audioLost_ = false;
  int64_t sendRate_ = 0;
  std::string slower_;
  bool reset_ = false;
  std::shared_ptr<detail::Latch> test_;
  std::jthread testTask_;
  std::optional<Clock::Wall> checked_;
  bool failed_ = false;
  bool retry_ = false;
  bool quitting_ = false;
  std::string solo_;
  std::chrono::nanoseconds fadeFor_ = DefaultTransition;
  std::string plays_;
  std::vector<std::string> sysColours_;
  std::vector<double> cores_;
  std::vector<double> shown_;
  std::vector<float> taken_;  // the samples of one tick, reused

  // The layers: alert effects, focus timer, typing picture, ambient scene and countdown.
  detail::Alerter notes_;
  detail::FocusLayer focus_;
  detail::TypingLayer typing_{[this] { return detail::LocalDay(clock_.WallNow()); }};
  detail::AmbientLayer ambient_;
  detail::CountdownLayer countdown_;
};

std::unique_ptr<Engine> New(settings::Equaliser set, std::shared_ptr<Events> ev);

}  // namespace glintry::engine
