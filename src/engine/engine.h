// The lighting engine: connects keyboard, key map and audio in visible steps, turns the sound into
// equaliser bars, composes each frame with its layers and sends it to the keyboard and the window.
//
// Lock order: the start lock, then the callbacks' guard (alive_), then reportMu_, then mu_, then
// the audio source's own lock, then the audio queue's (the frame loop drains the source). The
// Events sink and every keyboard call run with mu_ released; Step of Events runs under reportMu_ so
// reports arrive in order.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "alert/alert.h"
#include "bars/frame.h"
#include "base/clock.h"
#include "base/error.h"
#include "engine/countdown.h"
#include "engine/devices.h"
#include "engine/focus.h"
#include "engine/preview.h"
#include "engine/records.h"
#include "engine/typing.h"
#include "layout/grid.h"
#include "layout/map.h"
#include "settings/settings.h"

namespace glintry::engine {

// The engine's sink, implemented by its owner. Never called with the engine's lock held.
class Events {
 public:
  virtual ~Events() = default;
  virtual void Frame(const Preview& p) = 0;
  virtual void Step(const engine::Step& s) = 0;
  virtual void Test(const TestStatus& t) = 0;
};

// A keyboard search: what it found and the keyboard step to report.
using ConnectFn = std::function<std::pair<Found, engine::Step>(const settings::Equaliser&)>;

class Fake;
class Painter;

namespace detail {
struct Pipe;
struct AudioQueue;
struct Latch;
class StartLock;
struct Layers;

// Whether the engine still takes calls from device threads; see Engine::alive_.
struct Alive {
  std::shared_mutex mu;
  bool alive = true;  // guarded by mu
  // Runs `fn` while the engine lives, holding the guard shared; nothing once it is gone.
  template <typename Fn>
  void Call(Fn&& fn) {
    std::shared_lock lock(mu);
    if (alive) std::forward<Fn>(fn)();
  }
};
}  // namespace detail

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

  // What the keyboard plays; an error for a text that names no mode (nothing changes then).
  Status SetPlays(std::string plays);
  Status SetPlays(Mode plays);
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
  // The connection steps; `keepTest` keeps a running test music playing over the new devices.
  Status start(bool keepTest = false);
  // Stop without ending the test music.
  void stopDevices();
  // Why the keyboard watchdog does not look now; empty when it looks (mu_ held).
  std::string notLooking();
  Status listen(const settings::Equaliser& set);
  Result<std::shared_ptr<AudioSource>> capture(const std::string& device);
  std::pair<Found, engine::Step> connect(const settings::Equaliser& set);
  Status build();  // mu_ held
  void lose(const std::shared_ptr<rgb::LEDs>& out, const Error& err);
  void takeAudio();                                            // mu_ held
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
  void endTest();  // mu_ held

  const Clock& clock_;
  std::shared_ptr<Events> ev_;
  // Device threads call back into the engine (a lost keyboard, a key press); they hold this guard
  // shared while they do, and the destructor closes it, so no callback outlives the engine.
  std::shared_ptr<detail::Alive> alive_ = std::make_shared<detail::Alive>();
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
  int64_t tickRate_ = 0;  // frames a second of every mode; 0 while there is no pipe
  bool started_ = false;  // a start got past the map and the equaliser; until Stop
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
  std::chrono::nanoseconds fadeFor_ = DefaultTransition;
  Mode plays_ = Mode::Music;
  std::vector<std::string> sysColours_;
  std::vector<double> cores_;
  std::vector<double> shown_;
  std::vector<float> taken_;  // the samples of one tick, reused

  // The layers: alert effects, focus timer, typing picture, ambient scene and countdown.
  std::unique_ptr<detail::Layers> layers_;
};

std::unique_ptr<Engine> New(settings::Equaliser set, std::shared_ptr<Events> ev);

}  // namespace glintry::engine
