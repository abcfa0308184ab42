// The engine record: connection steps, settings changes, stop and quit, layout and devices.
#include "engine/engine.h"

#include <ctime>

#include "base/format.h"
#include "base/log.h"
#include "engine/compose.h"
#include "engine/connect.h"
#include "engine/fake.h"
#include "engine/internal.h"
#include "engine/maps.h"

namespace glintry::engine {

using namespace std::chrono_literals;
using detail::StartLock;

namespace {

constexpr auto kQuitWait = 3s;
constexpr auto kSlowSearch = 1s;

const char kMapFix[] = "Choose a map in Settings, Keys, or retry once the keyboard is connected.";
const char kModeFix[] = "Check the equaliser's settings.";
const char kAudioFix[] = "Pick another source in the settings.";
const char kSystemOutput[] = "System output";

void logErr(const Status& st) {
  if (!st) log::Printf("%v", st.error());
}

// The keyboard's own hand-back: Release when it offers one, else RestoreAll.
Status release(Keyboard& kb) {
  if (auto* r = dynamic_cast<Releaser*>(&kb)) return r->Release();
  return kb.RestoreAll();
}

// Drops a keyboard: hands it back and closes it; neither error is looked at.
void closeBoard(const std::shared_ptr<Keyboard>& kb) {
  if (!kb) return;
  (void)release(*kb);
  (void)kb->Close();
}

// The search, timed; a search that took more than a second is noted in the debug log.
std::pair<Found, engine::Step> timedSearch(const ConnectFn& fn, const settings::Equaliser& s) {
  const auto began = std::chrono::steady_clock::now();
  auto result = fn ? fn(s) : detail::Connect(s);
  const auto took = std::chrono::steady_clock::now() - began;
  if (took > kSlowSearch) {
    log::Debugf("keyboard: looking took %v", std::chrono::round<std::chrono::milliseconds>(took));
  }
  return result;
}

// The label of a map source as the steps and devices show it.
std::string sourceLabel(std::string_view source) {
  if (source.starts_with("built-in")) return "Built-in";
  if (source.starts_with("your map")) return "Your map";
  if (source.starts_with("OpenRGB")) return "OpenRGB";
  return "Key names";
}

std::string mapDetail(std::string_view source, const layout::Map& m) {
  return Sprintf("%s · %d × %d", sourceLabel(source), m.Rows() > 0 ? m.Columns() : 0, m.Rows());
}

}  // namespace

Engine::Engine(settings::Equaliser set, std::shared_ptr<Events> ev, const Clock& clock)
    : clock_(clock),
      ev_(std::move(ev)),
      startMu_(std::make_unique<StartLock>(clock)),
      audio_(std::make_shared<detail::AudioQueue>()),
      set_(std::move(set)),
      out_(nobody()),
      layers_(std::make_unique<detail::Layers>([this] { return detail::LocalDay(clock_.WallNow()); })) {
  steps_ = {{.ID = "keyboard", .Label = "Keyboard", .State = Pending},
            {.ID = "map", .Label = "Map", .State = Pending},
            {.ID = "audio", .Label = "Audio", .State = Pending},
            {.ID = "mode", .Label = "Equaliser", .State = Pending}};
}

Engine::~Engine() {
  {
    // Waits for a device callback under way; later ones find the engine gone.
    std::unique_lock lock(alive_->mu);
    alive_->alive = false;
  }
  StopTest();
  std::jthread test;
  {
    std::lock_guard lock(mu_);
    test = std::move(testTask_);
  }
}

std::unique_ptr<Engine> New(settings::Equaliser set, std::shared_ptr<Events> ev) {
  return std::make_unique<Engine>(std::move(set), std::move(ev));
}

void Engine::report(engine::Step s) {
  std::lock_guard order(reportMu_);
  {
    std::lock_guard lock(mu_);
    for (auto& stored : steps_) {
      if (stored.ID != s.ID) continue;
      if (s.Label.empty()) s.Label = stored.Label;
      stored = s;
    }
  }
  if (ev_) ev_->Step(s);
}

std::vector<engine::Step> Engine::Steps() {
  std::lock_guard lock(mu_);
  return steps_;
}

Status Engine::Start() {
  auto hold = startMu_->Lock("start");
  return start();
}

std::pair<Found, engine::Step> Engine::connect(const settings::Equaliser& set) {
  return timedSearch(connectFn_, set);
}

Status Engine::start(bool keepTest) {
  if (keepTest) {
    stopDevices();
  } else {
    Stop();
  }
  settings::Equaliser set;
  {
    std::lock_guard lock(mu_);
    for (auto& s : steps_) {
      s.State = Pending;
      s.Detail.clear();
      s.Fix.clear();
      s.Command.clear();
    }
    set = set_;
  }
  Status result = [&]() -> Status {
    report({.ID = "keyboard", .State = Running});
    auto [found, step] = connect(set);
    report(step);

    report({.ID = "map", .State = Running});
    std::optional<std::map<std::string, std::vector<std::vector<int64_t>>>> saved;
    {
      std::lock_guard lock(mu_);
      saved = maps_;
    }
    auto chosen = detail::KeyMap(saved ? *saved : decltype(saved)::value_type{}, found, set);
    if (!chosen) {
      closeBoard(found.kb);
      report({.ID = "map", .State = Failed, .Detail = chosen.error().Message(), .Fix = kMapFix});
      return Fail(chosen.error());
    }
    auto [m, source] = std::move(*chosen);
    auto grid = layout::New(m, m.Rows());
    if (!grid) {
      closeBoard(found.kb);
      report({.ID = "map", .State = Failed, .Detail = grid.error().Message()});
      return Fail(grid.error());
    }
    report({.ID = "map", .State = Done, .Detail = mapDetail(source, m)});

    if (auto eq = detail::Equaliser::New(m, set); !eq) {
      closeBoard(found.kb);
      report({.ID = "mode", .State = Failed, .Detail = eq.error().Message(), .Fix = kModeFix});
      return Fail(eq.error());
    }

    report({.ID = "audio", .State = Running});
    std::shared_ptr<Keyboard> kb = found.kb;
    {
      std::unique_lock lock(mu_);
      if (quitting_) {
        // Quit came while this start was searching: what it opened goes back at once.
        lock.unlock();
        closeBoard(kb);
        return {};
      }
      started_ = true;
      kb_ = kb;
      found_ = found;
      m_ = m;
      preview_ = *grid;
      source_ = source;
      reset_ = true;
      // Each off-grid LED copies the colour of the grid LED nearest to it.
      const engine::Layout l = layoutLocked();
      off_.clear();
      for (const auto& o : l.Off) off_[o.LED] = l.LEDs[static_cast<size_t>(o.Row) * l.Cols + o.Col];
      layers_->Place(preview_, l.Off);
      out_ = kb ? std::static_pointer_cast<rgb::LEDs>(kb) : nobody();
    }
    if (kb) {
      watchKeys(kb);
      watchLost(kb);
    }

    if (auto st = listen(set); !st) {
      report({.ID = "audio", .State = Failed, .Detail = st.error().Message(), .Fix = kAudioFix});
      return st;
    }
    {
      std::lock_guard lock(mu_);
      checked_ = clock_.WallNow();
    }
    report({.ID = "audio", .State = Done, .Detail = set.Device.empty() ? kSystemOutput : set.Device});
    report({.ID = "mode", .State = Done});
    return {};
  }();
  std::lock_guard lock(mu_);
  failed_ = !result;
  retry_ = false;
  return result;
}

Status Engine::Apply(const settings::Equaliser& set) {
  if (auto eq = detail::Equaliser::New(mapOrDefault(), set); !eq) return Fail(eq.error());
  settings::Equaliser old;
  bool retry = false;
  bool started = false;
  {
    std::lock_guard lock(mu_);
    old = set_;
    set_ = set;
    const bool same = old.Model == set.Model && old.Keyboard == set.Keyboard && old.OpenRGB == set.OpenRGB &&
                      old.Device == set.Device;
    if (failed_) retry = !same || retry_;
    // A pipe runs over silence when audio could not be opened; it takes new settings the same way.
    if (!retry && view_ && same) return build();
    started = started_;
  }
  // A stopped engine takes the settings at its next start. One whose audio device failed is
  // still started: a later keyboard or model change must not wait for the audio to come back.
  if (!retry && !started) return {};
  auto hold = startMu_->Lock("settings change");
  Status st;
  if (!retry && old.Model == set.Model && old.Keyboard == set.Keyboard && old.OpenRGB == set.OpenRGB) {
    st = listen(set);
    if (st) {
      {
        std::lock_guard lock(mu_);
        failed_ = false;
      }
      report({.ID = "audio", .State = Done, .Detail = set.Device.empty() ? kSystemOutput : set.Device});
    } else {
      report({.ID = "audio", .State = Failed, .Detail = st.error().Message(), .Fix = kAudioFix});
    }
  } else {
    st = start();
  }
  // A source that can't be opened (no sound server, one restarting, a device unplugged) is a
  // failed connection step that the audio watchdog retries, not a reason to refuse the settings:
  // they are in force, and the pictures play over silence meanwhile.
  if (!st) {
    std::lock_guard lock(mu_);
    if (audioLost_) return {};
  }
  return st;
}

void Engine::Stop() {
  StopTest();
  stopDevices();
}

void Engine::stopDevices() {
  std::shared_ptr<AudioSource> src;
  std::shared_ptr<Keyboard> kb;
  {
    std::lock_guard lock(mu_);
    src = std::move(src_);
    kb = std::move(kb_);
    src_.reset();
    kb_.reset();
    view_.reset();
    tickRate_ = 0;
    started_ = false;
    out_ = nobody();
    audioLost_ = false;
    failed_ = false;
  }
  if (src) src->Close();
  if (kb) {
    logErr(release(*kb));
    (void)kb->Close();
  }
}

void Engine::Quit() {
  auto hold = startMu_->Try("quit");
  if (!hold) {
    {
      std::lock_guard lock(mu_);
      quitting_ = true;
    }
    Stop();
    return;
  }
  settings::Equaliser set;
  bool lost = false;
  {
    std::lock_guard lock(mu_);
    quitting_ = true;
    set = set_;
    lost = !kb_ && !found_.name.empty();
  }
  Stop();
  if (!lost) return;
  // The hand-back task owns what it opens and may outlive this call, so it holds only its own
  // copies and the answer slot.
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<bool> found;
  };
  auto answer = std::make_shared<Answer>();
  std::thread([answer, fn = connectFn_, set] {
    auto [f, step] = timedSearch(fn, set);
    closeBoard(f.kb);
    {
      std::lock_guard lock(answer->mu);
      answer->found = f.kb != nullptr;
    }
    answer->cv.notify_all();
  }).detach();
  const auto wait = timings_.quitWait.count() > 0 ? timings_.quitWait : kQuitWait;
  std::unique_lock lock(answer->mu);
  if (!answer->cv.wait_for(lock, wait, [&] { return answer->found.has_value(); })) {
    log::Printf("the keyboard lost before quitting didn't answer in time");
  } else if (*answer->found) {
    log::Printf("handed back the keyboard lost before quitting");
  } else {
    log::Printf("the keyboard was lost before quitting; it shows its last frame until it's plugged in again");
  }
}

engine::Layout Engine::layoutLocked() {
  engine::Layout l;
  l.Name = m_.Name;
  l.Source = source_;
  const int rows = m_.Rows();
  const int height = std::min(preview_.Height, rows);
  l.Rows = height;
  l.Cols = rows > 0 ? m_.Columns() : 0;
  for (int r = rows - height; r < rows; ++r) {
    for (int64_t led : m_.Cells()[r]) l.LEDs.push_back(led < 0 ? -1 : led);
  }
  l.Shape = detail::ShapeOf(l);
  l.Off = detail::OffKeys(l);
  return l;
}

engine::Layout Engine::Layout() {
  std::lock_guard lock(mu_);
  if (!view_) return {};
  return layoutLocked();
}

layout::Map Engine::mapOrDefault() {
  {
    std::lock_guard lock(mu_);
    if (m_.Rows() > 0) return m_;
  }
  auto m = layout::Load(detail::ZSA(), "moonlander");
  return m ? *m : layout::Map{};
}

std::string Engine::KeyboardName() {
  std::lock_guard lock(mu_);
  return found_.name;
}

void Engine::SetMaps(std::map<std::string, std::vector<std::vector<int64_t>>> maps) {
  std::lock_guard lock(mu_);
  if (!retry_) retry_ = failed_ && (!maps_ || *maps_ != maps);
  maps_ = std::move(maps);
}

void Engine::watchLost(const std::shared_ptr<Keyboard>& kb) {
  auto* reporter = dynamic_cast<LossReporter*>(kb.get());
  if (reporter == nullptr) return;
  std::weak_ptr<rgb::LEDs> out = kb;
  reporter->OnLost([this, alive = alive_, out](Error err) {
    alive->Call([&] {
      if (auto o = out.lock()) lose(o, err);
    });
  });
}

void Engine::lose(const std::shared_ptr<rgb::LEDs>& out, const Error& err) {
  std::shared_ptr<Keyboard> kb;
  {
    std::lock_guard lock(mu_);
    if (out != out_) return;
    kb = std::move(kb_);
    kb_.reset();
    out_ = nobody();
  }
  if (!kb) return;
  closeBoard(kb);
  log::Printf("lost the keyboard: %v", err);
  report({.ID = "keyboard", .State = Warning, .Detail = "Unplugged · reconnecting", .Reconnecting = true});
  // This runs on the board's own loss watcher, which must not be where the board ends: the
  // watchdog lets it go.
  std::shared_ptr<Keyboard> older;
  {
    std::lock_guard lock(mu_);
    older = std::exchange(lost_, std::move(kb));
  }
}

void Engine::setKeyboardLocked(Found f) {
  kb_ = f.kb;
  out_ = f.kb;
  found_ = std::move(f);
  reset_ = true;
}

std::string Engine::notLooking() {
  if (kb_) return "connected";
  if (finding_) return "not looking while finding keys";
  if (!started_) return "not looking: stopped";
  return {};
}

void Engine::LookForKeyboard() {
  auto pass = startMu_->TryPass("keyboard watchdog");
  if (!pass) return;
  std::string reason;
  settings::Equaliser set;
  std::string lostName;
  // A lost or stopped board and all it holds go here, off its loss watcher (see lose); its name
  // stays for the watchdog to know it again.
  std::shared_ptr<Keyboard> gone, lost;
  {
    std::lock_guard lock(mu_);
    lost = std::move(lost_);
    if (!kb_) gone = std::move(found_.kb);
    reason = notLooking();
    set = set_;
    lostName = found_.name;
  }
  auto note = [this](std::string line) {
    if (line == looked_) return;
    looked_ = line;
    log::Debugf("keyboard watchdog: %s", line);
  };
  if (!reason.empty()) {
    note(reason);
    return;
  }
  auto [f, step] = connect(set);
  note("looking: " + step.Detail);
  if (!f.kb) return;
  if (!lostName.empty() && f.name == lostName) {
    bool taken = false;
    {
      std::lock_guard lock(mu_);
      if (!kb_ && started_ && !quitting_) {
        setKeyboardLocked(f);
        taken = true;
      }
    }
    if (taken) {
      watchKeys(f.kb);
      watchLost(f.kb);
      report(step);
    } else {
      closeBoard(f.kb);
    }
    return;
  }
  // Another keyboard: the engine starts over on it, alone, once the audio watchdog's pass ends. A
  // test run goes on over the new keyboard.
  closeBoard(f.kb);
  pass.Release();
  auto alone = startMu_->LockAfterPasses("keyboard watchdog");
  if (!alone) return;
  {
    std::lock_guard lock(mu_);
    if (!notLooking().empty() || quitting_) return;
  }
  logErr(start(true));
}

engine::Devices Engine::Devices() {
  std::lock_guard lock(mu_);
  engine::Devices d;
  d.Audio = set_.Device.empty() ? kSystemOutput : set_.Device;
  d.Steps = steps_;
  if (kb_) {
    d.Keyboard = KeyboardInfo{.Name = found_.name,
                              .Via = found_.via,
                              .Speed = found_.speed,
                              .Protocol = found_.proto,
                              .LEDs = detail::LEDCount(found_),
                              .Rate = sendRate_,
                              .Slower = slower_};
  }
  if (!source_.empty()) d.Map = mapDetail(source_, m_);
  if (src_) d.Rate = rate_;
  if (checked_) d.Checked = RFC3339(*checked_);
  return d;
}

std::shared_ptr<Fake> Engine::UseFake(std::string name) {
  auto fake = std::make_shared<Fake>(name.empty() ? "Moonlander Mark I" : std::move(name));
  connectFn_ = [fake](const settings::Equaliser&) {
    fake->Open();
    Found f{.kb = fake, .name = fake->Name(), .via = Via::USB};
    engine::Step s{.ID = "keyboard", .State = Done, .Detail = fake->Name() + " · USB"};
    return std::pair{f, s};
  };
  captureFn_ = [](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    return std::make_shared<Silence>();
  };
  return fake;
}

}  // namespace glintry::engine
