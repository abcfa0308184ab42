// Trying a market item: the settings an install would make are played on the engine for a while,
// then the keyboard goes back to the settings in force. Nothing is saved.
#include <chrono>

#include "app/app.h"
#include "app/rule_id.h"
#include "base/format.h"

namespace glintry::app {

namespace {

using namespace std::chrono_literals;

// How long a look or a scene plays, and each rule of a pack.
constexpr auto kTryLook = 10s;
constexpr auto kTryRule = 3s;

}  // namespace

Status App::MarketTry(const market::Item& it) {
  MarketStopTry();
  TRY_VOID(it.Check());
  std::stop_source tried;
  auto fail = [&](const Error& e) -> Status {
    tried.request_stop();
    return Fail(e);
  };
  auto installed = [&](settings::Settings s) { return market::Install(s, it, grid(), newID, clock()); };

  std::function<void()> restore;
  std::function<void(std::stop_token)> play;
  if (it.Type == "ambient") {
    auto made = installed(saved_.Get().Clone());
    if (!made) return fail(made.error());
    eng_->SetAmbient(made->settings.Ambient);
    if (auto st = eng_->SetPlays(made->settings.Plays); !st) return fail(st.error());
    restore = [this] {
      const settings::Settings s = saved_.Get();
      eng_->SetAmbient(s.Ambient);
      (void)eng_->SetPlays(s.Plays);
    };
  } else if (it.Type == "look") {
    auto made = installed(saved_.Get().Clone());
    if (!made) return fail(made.error());
    if (auto st = eng_->Apply(made->settings.Keyboard()); !st) return fail(st.error());
    restore = [this] { (void)eng_->Apply(saved_.Get().Keyboard()); };
  } else if (it.Type == "pack") {
    settings::Settings s = saved_.Get().Clone();
    s.Alerts.clear();
    auto made = installed(std::move(s));
    if (!made) return fail(made.error());
    restore = [this, rules = made->settings.Alerts] {
      for (const auto& r : rules) eng_->ClearRule(r.ID);
    };
    play = [this, rules = made->settings.Alerts, restore](std::stop_token stop) {
      for (const auto& r : rules) {
        eng_->TryRule(r);
        if (!clock_.SleepFor(kTryRule, stop)) break;
        eng_->ClearRule(r.ID);
      }
      endTry(stop, restore);
    };
  } else {
    return fail(Errorf("a %s can't be tried: install it, and remove it if it's not right",
                       it.Type == "map" ? std::string("key map") : it.Type));
  }
  if (!play) {
    play = [this, restore](std::stop_token stop) {
      clock_.SleepFor(kTryLook, stop);
      endTry(stop, restore);
    };
  }

  std::function<void()> replaced;
  {
    std::lock_guard lock(mu_);
    replaced = std::exchange(stopTry_, [tried, restore]() mutable {
      tried.request_stop();
      restore();
    });
  }
  // A try started by another call in the meantime ends here, so its restore isn't lost.
  if (replaced) {
    replaced();
    ui_->EmitValue(events::kTrying, std::string());
  }
  spawnMarket("market try", [play, stop = tried.get_token()] { play(stop); });
  ui_->EmitValue(events::kTrying, it.ID);
  return {};
}

void App::MarketStopTry() {
  std::function<void()> stop;
  {
    std::lock_guard lock(mu_);
    stop = std::exchange(stopTry_, nullptr);
  }
  if (!stop) return;
  stop();
  ui_->EmitValue(events::kTrying, std::string());
}

void App::endTry(std::stop_token tried, const std::function<void()>& restore) {
  {
    std::lock_guard lock(mu_);
    if (!stopTry_ || tried.stop_requested()) return;
    stopTry_ = nullptr;
  }
  restore();
  ui_->EmitValue(events::kTrying, std::string());
}

}  // namespace glintry::app
