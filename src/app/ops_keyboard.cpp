// The service's keyboard controls and status: connection steps, devices, the lights switch, the
// test music, find-keys mode with saving and forgetting a map, and trying a rule.
#include <algorithm>
#include <mutex>

#include "app/app.h"
#include "base/format.h"
#include "base/log.h"
#include "keynames/keynames.h"
#include "openrgb/client.h"

namespace glintry::app {

namespace {

// Where an OpenRGB SDK server listens when the settings name none.
constexpr std::string_view kOpenRGBDefault = "127.0.0.1:6742";
// The largest grid a saved map may have.
constexpr size_t kMaxMapRows = 64;
constexpr size_t kMaxMapCols = 256;

}  // namespace

std::vector<engine::Step> App::Steps() {
  if (!eng_) return {};
  return eng_->Steps();
}

void App::Retry() { restart(); }

// Only raises a flag and wakes watchRestarts, so callers never wait for the engine to start.
// Requests made before the watch wakes become one restart.
void App::restart() {
  if (!eng_) return;
  {
    std::lock_guard lock(restartMu_);
    restartWanted_ = true;
  }
  restartCv_.notify_all();
}

void App::watchRestarts(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(restartMu_);
      // Returns false only when `stop` is requested with no restart wanted, so a request already
      // made is still served first.
      if (!restartCv_.wait(lock, stop, [this] { return restartWanted_; })) return;
      // Cleared before start() runs, not after: a request that arrives during the start sets it
      // again and gets a restart of its own.
      restartWanted_ = false;
    }
    start();
  }
}

double App::Level() { return eng_ ? eng_->Level() : 0; }

// Opens a connection just to see whether it succeeds, then closes it.
bool App::openRGBAnswers(const std::string& addr) {
  auto client = openrgb::Dial(addr);
  if (!client) return false;
  (void)(*client)->Close();
  return true;
}

app::Devices App::Devices() {
  engine::Devices e = eng_ ? eng_->Devices() : engine::Devices{};
  app::Devices d{.Keyboard = std::move(e.Keyboard),
                 .Map = std::move(e.Map),
                 .Audio = std::move(e.Audio),
                 .Rate = e.Rate,
                 .Steps = std::move(e.Steps),
                 .Checked = std::move(e.Checked)};
  d.OpenRGB.Addr = saved_.Get().Equaliser.OpenRGB;
  if (d.OpenRGB.Addr.empty()) d.OpenRGB.Addr = kOpenRGBDefault;
  // Tests `d.Keyboard`, since `e.Keyboard` has been moved from. A keyboard reached through OpenRGB
  // already proves a server is running; otherwise every call dials the address to find out.
  if (d.Keyboard && d.Keyboard->Via == engine::Via::OpenRGB) {
    d.OpenRGB.Running = true;
  } else {
    d.OpenRGB.Running = openRGBAnswers(d.OpenRGB.Addr);
  }
  d.Rivals = Rivals();
  return d;
}

engine::Layout App::Layout() { return eng_ ? eng_->Layout() : engine::Layout{}; }

bool App::Paused() { return eng_ && eng_->Paused(); }

// Any switch, on or off, cancels a pending timed lights-off, so an old timer can't undo a later
// choice.
void App::SetPaused(bool off) {
  std::function<void()> stopTimer;
  {
    std::lock_guard lock(mu_);
    stopTimer = std::exchange(pauseStop_, nullptr);
    pauseUntil_.reset();
  }
  // Called after `mu_` is released, so the cancel function may take that lock itself.
  if (stopTimer) stopTimer();
  if (eng_) eng_->SetPaused(off);
  ui_->EmitValue(events::kPaused, off);
  trayChanged();
}

// Only records the end time and how to cancel it. The lights must be switched off before this
// call, because a SetPaused after it would cancel the timer just recorded.
void App::TimedLightsOff(Clock::Wall until, std::function<void()> cancel) {
  std::lock_guard lock(mu_);
  pauseUntil_ = until;
  pauseStop_ = std::move(cancel);
}

void App::Open() {
  SetSeen(true);
  opts_.shell->Show();
}

void App::SetSeen(bool seen) {
  if (eng_) eng_->SetSeen(seen);
}

void App::Sleep(bool sleeping) {
  if (eng_) eng_->Sleep(sleeping);
}

Status App::StartTest() {
  if (!eng_) return Fail(Error("the keyboard's map isn't loaded yet"));
  return eng_->StartTest();
}

void App::StopTest() {
  if (eng_) eng_->StopTest();
}

Result<engine::FindInfo> App::FindStart() {
  if (!eng_) return Fail(Error("connect a keyboard first: finding keys lights them one at a time"));
  return eng_->FindStart();
}

void App::FindLight(int64_t led) {
  if (eng_) eng_->FindLight(led);
}

void App::FindStop() {
  if (eng_) eng_->FindStop();
}

Status App::SaveMap(const std::vector<std::vector<int64_t>>& rows) {
  const std::string name = eng_ ? eng_->KeyboardName() : "";
  if (name.empty()) return Fail(Error("no keyboard connected to save a map for"));
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  // Checked before padding, which makes every row as wide as the widest: the grid below can't pass
  // 64 × 256 = 16,384 cells.
  if (rows.size() > kMaxMapRows || width > kMaxMapCols) {
    return Fail(Errorf("a map of %d × %d keys is too large: at most %d rows of %d", rows.size(), width,
                       kMaxMapRows, kMaxMapCols));
  }
  // Rows of unequal length are padded, so a longer row below a shorter first one keeps its keys.
  keynames::Cells grid = rows;
  // Rows {5} and {7, 8} become {5, -1} and {7, 8}.
  for (auto& row : grid) row.resize(width, -1);
  keynames::Cells trimmed = keynames::Trim(grid);
  if (trimmed.empty()) return Fail(Error("the map has no keys yet"));
  return storeMap(name, std::move(trimmed));
}

Status App::ForgetMap() {
  // An empty list tells storeMap to erase the entry. SaveMap turns away a map without keys, so
  // saving can't erase one by accident.
  const std::string name = eng_ ? eng_->KeyboardName() : "";
  return storeMap(name, {});
}

Status App::storeMap(const std::string& keyboard, std::vector<std::vector<int64_t>> rows) {
  // If the edit fails, this returns early: find mode stays on and the engine isn't restarted.
  TRY_VOID(edit([&](settings::Settings& s) -> Status {
    if (rows.empty()) {
      s.Maps.erase(keyboard);
    } else {
      s.Maps[keyboard] = rows;
    }
    return {};
  }));
  FindStop();
  // The restart comes after the edit, so the engine starts with the new map already in the
  // settings.
  restart();
  return {};
}

bool App::HasTray() { return opts_.tray; }

Status App::TryRule(const settings::Rule& r) {
  TRY_VOID(r.Check());
  if (eng_) eng_->TryRule(r);
  return {};
}

void App::ClearAlerts() {
  if (eng_) eng_->ClearAlerts();
}

// Asks the menu-bar menu to look again; the menu only posts to its main loop, never waits.
void App::trayChanged() {
  // The callback is optional; without one there is no menu to tell.
  if (opts_.changed) opts_.changed();
}

}  // namespace glintry::app
