// The composition of one tick: the base picture, its cross-fade, the layers over it and under a
// rule tried alone, and whether the picture is quiet.
#include "engine/compose.h"

namespace glintry::engine::detail {

void Layers::Place(const layout::Grid& grid, const std::vector<keysel::Off>& off) {
  notes.Place(grid, off);
  focus.Place(grid);
  typing.Place(grid);
  ambient.Place(grid);
  countdown.Place(grid);
}

void Fill(const bars::Frame& frame, const std::map<int64_t, int64_t>& off, bars::Frame& out) {
  out = frame;
  if (off.empty() || frame.empty()) return;
  for (const auto& [led, grid] : off) {
    if (frame.Contains(led)) continue;
    if (const rgb::Colour* c = frame.Find(grid)) out.Set(led, *c);
  }
}

Composed Composer::Compose(const Snapshot& s, Layers& l, Clock::Mono now) {
  static const bars::Frame kNone;
  static const std::map<int64_t, int64_t> kNoOff;
  const bars::Frame* base = s.equaliser != nullptr ? s.equaliser : &kNone;
  id_ = s.plays == Mode::CPU ? "cpu" : "equaliser";
  bool quiet = s.silent;

  // The ambient scene and the typing picture take the equaliser's place; the scene also stands
  // in for silent music when the ambient settings ask for it.
  const bool music = s.plays == Mode::Music;
  if (!s.testing && (s.plays == Mode::Ambient || (music && s.silent && l.ambient.Settings().WhenQuiet))) {
    l.ambient.Frame(now, s.wall, scene_);
    Fill(scene_, s.off != nullptr ? *s.off : kNoOff, base_);
    base = &base_;
    id_ = l.ambient.Source();
    quiet = false;
  }
  if (s.plays == Mode::Typing) {
    l.typing.Frame(now, base_);
    base = &base_;
    id_.assign("typing ").append(l.typing.Settings().Look);  // reuses id_'s memory
    quiet = false;
  }

  Composed c;
  c.fading = fader_.Frame(id_, *base, now, s.fadeFor);
  if (c.fading) quiet = false;
  const bars::Frame& faded = fader_.last;

  // The focus, countdown and alert layers, in that order from the bottom.
  const Drawn focus = l.focus.Frame(now, focus_);
  const Drawn countdown = l.countdown.Frame(now, countdown_);
  const Drawn alerts = l.notes.Frame(now, alerts_);
  c.layerEnded = focus.ended || countdown.ended || alerts.ended;
  if (!l.solo.empty() && !l.notes.Playing(l.solo)) l.solo.clear();
  // A rule tried alone shows without the picture below it.
  const bool solo = !l.solo.empty();
  if (solo) quiet = true;
  bool layered = true;
  if (focus.shown || countdown.shown) {
    layers_.Clear();
    layers_.Merge(focus_);
    layers_.Merge(countdown_);
    layers_.Merge(alerts_);
  } else if (alerts.shown) {
    layers_ = alerts_;
  } else {
    layered = false;
  }
  preview_.Clear();
  if (!solo) preview_ = faded;
  if (layered) preview_.Merge(layers_);
  c.preview = &preview_;
  c.keyboard = &preview_;
  if (layered) {
    if (quiet) c.keyboard = &layers_;
    quiet = false;
  }
  c.quiet = quiet;
  return c;
}

}  // namespace glintry::engine::detail
