// The system watch: once a second the computer's load feeds the CPU bars and the window, and its
// threshold crossings take the alert road as "system" events.
#include "app/app.h"
#include "media/session.h"
#include "system/read.h"

namespace glintry::app {

void App::startWatches() {
  spawn("system watch", [this](std::stop_token stop) { watchSystem(stop); });
  spawn("now-playing watch",
        [this](std::stop_token stop) { watchMedia(stop, media::NewBus(opts_.mediaBus)); });
}

system::Sample App::System() {
  std::lock_guard lock(watchMu_);
  return sample_;
}

void App::watchSystem(std::stop_token stop) {
  const Clock& c = clock();
  system::Meter meter(opts_.systemRoot);
  system::Watch watch;
  system::Sample s;
  Clock::Mono scanned = c.Now();
  for (auto next = c.Now() + system::kInterval; c.SleepUntil(next, stop); next += system::kInterval) {
    const Clock::Mono at = c.Now();
    if (at - scanned >= system::kSensorScan) {
      meter.FindSensors();
      scanned = at;
    }
    // A reading that fails is skipped whole: nothing stored, sent or compared.
    if (!meter.Read(s)) continue;
    eng_->SetCores(s.Cores);
    {
      std::lock_guard lock(watchMu_);
      sample_ = s;
    }
    const settings::System block = saved_.Get().System;
    const system::Limits limits{block.CPU, block.Memory, block.Temperature};
    ui_->EmitValue(events::kSystem, s);
    for (const auto& name : watch.Check(s, limits, at)) {
      alert::Event ev;
      ev.Source = "system";
      ev.Name = name;
      alerted(ev);
    }
  }
}

}  // namespace glintry::app
