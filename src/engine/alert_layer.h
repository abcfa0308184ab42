// The alert layer: the rules, the effects now playing, and the picture they draw together.
// It holds no lock: the engine calls it with its own lock held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert/alert.h"
#include "bars/frame.h"
#include "base/clock.h"
#include "base/format.h"
#include "engine/drawn.h"
#include "keysel/keysel.h"
#include "layout/grid.h"
#include "settings/settings.h"

namespace glintry::engine::detail {

// A rule's key colours: every text that reads as "#rrggbb" becomes an entry, others are left out.
bars::Frame Colours(const std::map<int64_t, std::string>& keys);

// Where each key stands: its horizontal place from 0 (left column) to 1 (right column), and its
// (row, column) in key units with row 0 at the top.
struct Place {
  int64_t led = 0;
  double x = 0;
  double row = 0;
  double col = 0;
};

// A placed key seen from another one: its index in All() and the distance between them.
struct Neighbour {
  double distance;
  uint32_t index;
};

class Positions {
 public:
  // Made anew from the grid of the key map and its off-grid keys.
  void Set(const layout::Grid& grid, const std::vector<keysel::Off>& off);
  // The key's place, or nullptr when it has none.
  const Place* Find(int64_t led) const;
  // Every placed key, by LED number.
  const std::vector<Place>& All() const { return all_; }
  // Every placed key by its distance (in key units) from the key All()[from], nearest first;
  // worked out on first use and kept until the next Set.
  const std::vector<Neighbour>& Near(size_t from) const;

  // Work space of the drawers, reused from frame to frame (the layer is only ever used by one
  // task at a time, under the engine's lock).
  struct Scratch {
    std::vector<double> best;
    std::vector<rgb::Colour> lit;
  };
  Scratch& Work() const { return work_; }

 private:
  std::vector<Place> all_;
  mutable std::vector<std::vector<Neighbour>> near_;
  mutable Scratch work_;
};

// One playing effect.
struct Effect {
  settings::Rule rule;
  bars::Frame keys;
  Clock::Mono start{};
  int rank = -1;  // the rule's index in the rule list, -1 when it is not in it

  std::optional<Duration> Length() const;
  bool Done(Clock::Mono now) const;
  // Draws the effect at `now` into `out` (emptied first).
  void Frame(Clock::Mono now, const Positions& at, bars::Frame& out) const;

 private:
  void ripple(Duration t, const Positions& at, bars::Frame& out) const;
  void chase(Duration t, const Positions& at, bars::Frame& out) const;
};

class Alerter {
 public:
  // Takes a new rule list: effects of rules now off or removed stop, effects of rules still on take
  // the new rule without restarting, effects of rules in neither list (tried or lit) play on.
  void SetRules(std::vector<settings::Rule> rules);
  // Records the key positions of a key map taken into use.
  void Place(const layout::Grid& grid, const std::vector<keysel::Off>& off);
  // Stops what the event clears, then fires every matching rule (with `quiet`, only rules that
  // hold until cleared); the names of the rules fired, in rule order.
  std::vector<std::string> Handle(Clock::Mono now, bool quiet, const alert::Event& ev);
  // Starts the rule's effect whatever its switch, source and event, restarting it when it plays.
  void Fire(Clock::Mono now, const settings::Rule& rule);
  // The layer's picture at `now` into `out`: shown when an effect plays; ended when an effect was
  // over and removed in this call.
  Drawn Frame(Clock::Mono now, bars::Frame& out);
  // The names of the playing effects: those of rules not in the list first, then in rule order.
  std::vector<std::string> Names() const;
  // Stops every effect; whether any played.
  bool Clear();
  // Stops the effects of rule `id`; whether any played.
  bool Remove(std::string_view id);
  // Whether an effect of rule `id` plays.
  bool Playing(std::string_view id) const;
  bool Empty() const { return active_.empty(); }
  // The rule's index in the list, or -1.
  int Rank(std::string_view id) const;

  const std::vector<settings::Rule>& Rules() const { return rules_; }

 private:
  std::vector<settings::Rule> rules_;
  std::vector<Effect> active_;  // in firing order
  Positions at_;
  // Reused from tick to tick.
  void mergeInto(bars::Frame& out, const bars::Frame& over);

  std::vector<const Effect*> order_;
  bars::Frame one_, merged_;
};

}  // namespace glintry::engine::detail
