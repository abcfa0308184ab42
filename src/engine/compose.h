// One tick's picture, composed without any device: the base picture chosen by what plays,
// cross-faded, with the focus, countdown and alert layers over it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bars/frame.h"
#include "base/clock.h"
#include "engine/alert_layer.h"
#include "engine/ambient_layer.h"
#include "engine/countdown.h"
#include "engine/focus.h"
#include "engine/internal.h"
#include "engine/records.h"
#include "engine/typing.h"
#include "keysel/keysel.h"
#include "layout/grid.h"

namespace glintry::engine::detail {

// The layers that take the equaliser's place or lie over it, and the rule tried alone.
struct Layers {
  explicit Layers(TypingLayer::Today today) : typing(std::move(today)) {}

  Alerter notes;
  FocusLayer focus;
  TypingLayer typing;
  AmbientLayer ambient;
  CountdownLayer countdown;
  std::string solo;  // the id of a rule whose effect plays alone; empty for none

  // Takes a key map's grid; the alert layer also places the off-grid keys by their nearest cell.
  void Place(const layout::Grid& grid, const std::vector<keysel::Off>& off);
};

// The frame with each off-grid LED given the colour of its grid LED in `off`.
void Fill(const bars::Frame& frame, const std::map<int64_t, int64_t>& off, bars::Frame& out);

// What one tick is composed from, read from the engine under its lock.
struct Snapshot {
  Mode plays = Mode::Music;
  bool testing = false;                        // the test music runs
  const bars::Frame* equaliser = {};           // the pipe's picture, off-grid LEDs filled in
  bool silent = false;                         // the equaliser hears silence
  const std::map<int64_t, int64_t>* off = {};  // each off-grid LED and the grid LED it copies
  std::chrono::nanoseconds fadeFor{};
  Clock::Wall wall{};
};

// One tick's picture. The frames live in the composer until its next tick.
struct Composed {
  const bars::Frame* preview = nullptr;   // what the window shows
  const bars::Frame* keyboard = nullptr;  // what the keyboard shows
  bool quiet = false;                     // nothing shows but silence: the keyboard may go back after a while
  bool fading = false;                    // a cross-fade runs
  bool layerEnded = false;                // a layer ended something this tick
};

// Composes tick after tick; it keeps the cross-fade and reuses its frames.
class Composer {
 public:
  Composed Compose(const Snapshot& s, Layers& l, Clock::Mono now);

 private:
  Fader fader_;
  std::string id_;
  bars::Frame scene_, base_, focus_, countdown_, alerts_, layers_, preview_;
};

}  // namespace glintry::engine::detail
