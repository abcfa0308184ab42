// The rival-program watch: which other programs drive the keyboard, logged and sent to the window
// when the list changes.
#include <chrono>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"

namespace glintry::app {

namespace {

constexpr auto kRivalWatch = std::chrono::seconds(10);
// The settings' keyboard link that drives the keyboard through an OpenRGB server.
constexpr std::string_view kOpenRGBLink = "openrgb";

}  // namespace

std::vector<rivals::App> App::Rivals() {
  std::lock_guard lock(rivalsMu_);
  return rivals_;
}

void App::watchRivals(std::stop_token stop) {
  auto next = Clock::System().Now();
  do {
    // The OpenRGB server that the keyboard is driven through is the application's own link: while
    // it is connected through it, and whenever the settings choose OpenRGB, also before the
    // keyboard is first found and while it reconnects.
    const auto keyboard = eng_->Devices().Keyboard;
    const bool throughOpenRGB = (keyboard && keyboard->Via == engine::Via::OpenRGB) ||
                                saved_.Get().Equaliser.Keyboard == kOpenRGBLink;
    std::vector<rivals::App> now = rivals::Running(throughOpenRGB, opts_.procRoot);
    bool changed = false;
    {
      std::lock_guard lock(rivalsMu_);
      changed = now != rivals_;
      rivals_ = now;
    }
    if (changed) {
      for (const auto& rival : now)
        log::Printf("%s is running too; it can change the keys' colours", rival.Name);
      ui_->EmitValue(events::kRivals, now);
    }
    next += kRivalWatch;
  } while (Clock::System().SleepUntil(next, stop));
}

}  // namespace glintry::app
