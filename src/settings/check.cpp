// The settings checks: one table of named parts in a fixed order, used to check a whole record and
// to repair one part by part.
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ambient/catalogue.h"
#include "base/format.h"
#include "rgb/colour.h"
#include "settings/detail.h"
#include "settings/schema.h"
#include "settings/settings.h"

namespace glintry::settings {

namespace {

// Decides whether a settings record is acceptable and mends the parts that are not. A table row
// pairs a part's name with a check that only reads the record and a fix that overwrites what the
// check refused. Settings::Check walks the table and returns the first error; Settings::Repair
// walks it in the same order, runs the fix of a failing part and collects its name. Fixes change
// the record during the walk, so later checks see their results and the order of rows matters.
// Many fixes copy the default, while those for rules and scenes keep the good entries.
struct part {
  std::string name;
  std::function<Status(const Settings&)> check;
  std::function<void(Settings&, const Settings&)> fix;
};

// The error text of the "ambient colours" part spells this number out, so the two must change
// together.
constexpr size_t kMaxAmbientColours = 8;

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& words, std::string_view s) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// The first entry that is not "#rrggbb" gives "<label> <entry>: want #rrggbb"; an empty list passes.
Status colours(std::string_view label, const std::vector<std::string>& list) {
  for (const auto& c : list) {
    // Only the success of Parse matters here; its own error is replaced by one that carries the
    // label, so the user learns which setting is wrong.
    if (!rgb::Parse(c)) return Fail(Errorf("%s %q: want #rrggbb", label, c));
  }
  return {};
}

// Keeps, in order, each scene that passes its check and whose id is new, up to `limit`.
std::vector<ambient::Animation> keepGoodScenes(const std::vector<ambient::Animation>& list, size_t limit) {
  std::vector<ambient::Animation> kept;
  std::set<std::string, std::less<>> ids;
  for (const auto& a : list) {
    if (kept.size() >= limit) break;
    // A scene that fails its check never claims its id, so a later valid scene with the same id is
    // still kept. Among valid ones the first wins: ids a, b, a leave a, b.
    if (!a.Check() || ids.contains(a.ID)) continue;
    ids.insert(a.ID);
    kept.push_back(a);
  }
  return kept;
}

// Stops at the first invalid or repeated scene. The caller's `twice` is a format with one %s,
// which receives the repeated id.
Status checkScenes(const std::vector<ambient::Animation>& list, std::string_view twice) {
  std::set<std::string, std::less<>> ids;
  for (const auto& a : list) {
    TRY_VOID(a.Check());
    if (!ids.insert(a.ID).second) return Fail(Errorf(twice, a.ID));
  }
  return {};
}

// The equaliser values that the form describes as numbers, by their JSON keys.
double numberOf(const Equaliser& e, std::string_view key) {
  // All the numbers come back as double so that one range check in parts() can serve them. A key
  // without a line here reads as 0 whatever the setting holds, so a new number in the form needs a
  // line both here and in resetNumber.
  if (key == "lowHz") return e.Low;
  if (key == "highHz") return e.High;
  if (key == "gain") return e.Gain;
  if (key == "brightness") return static_cast<double>(e.Brightness);
  if (key == "peakHoldMs") return static_cast<double>(e.PeakHold.count());
  if (key == "peakFall") return e.PeakFall;
  if (key == "smoothing") return static_cast<double>(e.Smoothing);
  if (key == "fps") return static_cast<double>(e.FPS);
  if (key == "height") return static_cast<double>(e.Height);
  if (key == "idleMs") return static_cast<double>(e.Idle.count());
  return 0;
}

// Must know the same keys as numberOf: for a key without a line here nothing is reset, and Repair
// would still report the part as mended.
void resetNumber(Equaliser& e, const Equaliser& d, std::string_view key) {
  if (key == "lowHz") e.Low = d.Low;
  if (key == "highHz") e.High = d.High;
  if (key == "gain") e.Gain = d.Gain;
  if (key == "brightness") e.Brightness = d.Brightness;
  if (key == "peakHoldMs") e.PeakHold = d.PeakHold;
  if (key == "peakFall") e.PeakFall = d.PeakFall;
  if (key == "smoothing") e.Smoothing = d.Smoothing;
  if (key == "fps") e.FPS = d.FPS;
  if (key == "height") e.Height = d.Height;
  if (key == "idleMs") e.Idle = d.Idle;
}

// A whole-number field within [lo, hi].
template <class Get>
part ranged(std::string name, Get get, int64_t lo, int64_t hi, std::string_view message,
            std::function<void(Settings&, const Settings&)> fix) {
  // Both limits are allowed values. The check keeps only a view of `message`, so that text must
  // live as long as the table, as the string literals passed below do. The message needs one %d
  // for the refused value, and a literal percent sign is written %%.
  return {std::move(name),
          [get, lo, hi, message](const Settings& s) -> Status {
            int64_t v = get(s);
            if (v < lo || v > hi) return Fail(Errorf(message, v));
            return {};
          },
          std::move(fix)};
}

std::vector<part> parts() {
  std::vector<part> t;
  t.push_back({"theme",
               [](const Settings& s) -> Status {
                 // The comparison is exact, so "Dark" fails and Repair puts the default theme in
                 // its place.
                 if (s.Theme != "system" && s.Theme != "light" && s.Theme != "dark") {
                   return Fail(Errorf("theme %q: want system, light or dark", s.Theme));
                 }
                 return {};
               },
               [](Settings& s, const Settings& d) { s.Theme = d.Theme; }});
  t.push_back({"what plays",
               [](const Settings& s) -> Status {
                 if (!oneOf(Modes, s.Plays)) return Fail(Errorf("plays %q: want one of %v", s.Plays, Modes));
                 return {};
               },
               [](Settings& s, const Settings& d) { s.Plays = d.Plays; }});
  t.push_back(ranged(
      "transitions", [](const Settings& s) { return s.Transitions.count(); }, 0, 5000,
      "transitions of %d ms: want 0 to 5000",
      [](Settings& s, const Settings& d) { s.Transitions = d.Transitions; }));
  t.push_back({"app theme colours",
               [](const Settings& s) -> Status {
                 for (const auto& p : Palettes()) {
                   if (p.ID == s.Palette) return {};
                 }
                 return Fail(Errorf("palette %q: want one of the themes", s.Palette));
               },
               [](Settings& s, const Settings& d) { s.Palette = d.Palette; }});
  // The fix ignores the defaults and keeps the user's valid rules in order, up to MaxRules. One
  // bad rule therefore costs only itself, not the whole list.
  t.push_back({"alert rules", [](const Settings& s) { return detail::checkRules(s.Alerts); },
               [](Settings& s, const Settings&) {
                 std::vector<Rule> kept;
                 std::set<std::string, std::less<>> ids;
                 for (const auto& r : s.Alerts) {
                   if (kept.size() >= static_cast<size_t>(MaxRules)) break;
                   // The id is recorded only after the rule has passed, so an invalid rule can't
                   // push out a valid one that shares its id.
                   if (!r.Check() || ids.contains(r.ID)) continue;
                   ids.insert(r.ID);
                   kept.push_back(r);
                 }
                 s.Alerts = std::move(kept);
               }});
  t.push_back(ranged(
      "CPU alert", [](const Settings& s) { return s.System.CPU; }, 0, 100, "CPU alert %d%%: want 0 to 100",
      [](Settings& s, const Settings& d) { s.System.CPU = d.System.CPU; }));
  t.push_back(ranged(
      "memory alert", [](const Settings& s) { return s.System.Memory; }, 0, 100,
      "memory alert %d%%: want 0 to 100",
      [](Settings& s, const Settings& d) { s.System.Memory = d.System.Memory; }));
  t.push_back(ranged(
      "temperature alert", [](const Settings& s) { return s.System.Temperature; }, 0, 120,
      "temperature alert %d \u00b0C: want 0 to 120",
      [](Settings& s, const Settings& d) { s.System.Temperature = d.System.Temperature; }));
  t.push_back({"CPU bar colours",
               [](const Settings& s) -> Status {
                 // colours() accepts an empty list, so a part that needs at least one colour has
                 // to test for that itself. The typing and bar colours do the same.
                 if (s.System.Colours.empty()) return Fail(Errorf("CPU bars need at least one colour"));
                 return colours("CPU bar colour", s.System.Colours);
               },
               [](Settings& s, const Settings& d) { s.System.Colours = d.System.Colours; }});
  t.push_back({"typing look",
               [](const Settings& s) -> Status {
                 if (!oneOf(Looks, s.Typing.Look)) {
                   return Fail(Errorf("typing look %q: want ripple, afterglow or heatmap", s.Typing.Look));
                 }
                 return {};
               },
               [](Settings& s, const Settings& d) { s.Typing.Look = d.Typing.Look; }});
  t.push_back(ranged(
      "typing target", [](const Settings& s) { return s.Typing.Target; }, 20, 200,
      "a target of %d words a minute: want 20 to 200",
      [](Settings& s, const Settings& d) { s.Typing.Target = d.Typing.Target; }));
  t.push_back({"typing colours",
               [](const Settings& s) -> Status {
                 if (s.Typing.Colours.empty()) return Fail(Errorf("typing needs at least one colour"));
                 return colours("typing colour", s.Typing.Colours);
               },
               [](Settings& s, const Settings& d) { s.Typing.Colours = d.Typing.Colours; }});
  t.push_back({"scenes of your own",
               [](const Settings& s) -> Status {
                 // The size is tested first, so a list that is too long is reported as such even
                 // when it also holds a bad scene.
                 if (s.Ambient.Mine.size() > static_cast<size_t>(MaxScenes)) {
                   return Fail(Errorf("at most %d scenes of your own", MaxScenes));
                 }
                 return checkScenes(s.Ambient.Mine, "two scenes called %s");
               },
               [](Settings& s, const Settings&) {
                 s.Ambient.Mine = keepGoodScenes(s.Ambient.Mine, static_cast<size_t>(MaxScenes));
               }});
  t.push_back(
      {"installed scenes",
       [](const Settings& s) { return checkScenes(s.Ambient.Market, "two installed scenes called %s"); },
       [](Settings& s, const Settings&) {
         // The limit is the list's own length, so nothing is dropped for number, only for a failed
         // check or a repeated id. The kept scenes are gathered in a new list before the old one
         // is replaced.
         s.Ambient.Market = keepGoodScenes(s.Ambient.Market, s.Ambient.Market.size());
       }});
  t.push_back({"ambient scene",
               [](const Settings& s) -> Status {
                 // By now Repair has already mended both scene lists, so the chosen scene is
                 // judged against the record as it then stands. Moving this row above them would
                 // judge it against entries that are about to be dropped.
                 if (ambient::Known(s.Ambient.Scene) || s.Ambient.Animation().second) return {};
                 std::string ids;
                 for (const auto& id : ambient::IDs()) {
                   if (!ids.empty()) ids += ", ";
                   ids += id;
                 }
                 return Fail(
                     Errorf("ambient scene %q: want one of %s, or a painted one", s.Ambient.Scene, ids));
               },
               [](Settings& s, const Settings& d) {
                 s.Ambient.Scene = d.Ambient.Scene;
                 // The colours go along with the scene they were set for. With a bad scene and
                 // nine colours, Repair reports only "ambient scene", because the later "ambient
                 // colours" check then finds an empty list and passes.
                 s.Ambient.Colours.clear();
               }});
  t.push_back(ranged(
      "ambient brightness", [](const Settings& s) { return s.Ambient.Brightness; }, 5, 100,
      "ambient brightness %d%%: want 5 to 100",
      [](Settings& s, const Settings& d) { s.Ambient.Brightness = d.Ambient.Brightness; }));
  t.push_back(ranged(
      "ambient speed", [](const Settings& s) { return s.Ambient.Speed; }, 25, 400,
      "ambient speed %d%%: want 25 to 400",
      [](Settings& s, const Settings& d) { s.Ambient.Speed = d.Ambient.Speed; }));
  t.push_back({"ambient colours",
               [](const Settings& s) -> Status {
                 // Unlike the bar and typing colours, an empty list is valid here, which is why
                 // the fix can simply clear it.
                 if (s.Ambient.Colours.size() > kMaxAmbientColours) {
                   return Fail(Errorf("ambient: at most 8 colours"));
                 }
                 return colours("ambient colour", s.Ambient.Colours);
               },
               [](Settings& s, const Settings&) { s.Ambient.Colours.clear(); }});
  t.push_back(ranged(
      "focus length", [](const Settings& s) { return s.Focus.Work; }, 1, 180,
      "focus for %d minutes: want 1 to 180",
      [](Settings& s, const Settings& d) { s.Focus.Work = d.Focus.Work; }));
  t.push_back(ranged(
      "break length", [](const Settings& s) { return s.Focus.Break; }, 0, 60,
      "a %d-minute break: want 0 to 60",
      [](Settings& s, const Settings& d) { s.Focus.Break = d.Focus.Break; }));
  t.push_back({"focus colours",
               [](const Settings& s) {
                 // The two colours are checked as one list, so the error names the first bad one.
                 return colours("focus colour", {s.Focus.Colour, s.Focus.BreakColour});
               },
               [](Settings& s, const Settings& d) {
                 // Both colours are reset even if only one was bad, so the pair stays a matching
                 // set from the defaults.
                 s.Focus.Colour = d.Focus.Colour;
                 s.Focus.BreakColour = d.Focus.BreakColour;
               }});

  // One row per number the form bounds, with the form's label and limits.
  for (const Field& f : Schema({}, {})) {
    // Only these two kinds carry limits that are checked here; the other equaliser settings have
    // rows of their own below.
    if (f.Kind != "number" && f.Kind != "range") continue;
    t.push_back(
        {f.Label,
         [key = f.Key, label = f.Label, lo = f.Min, hi = f.Max](const Settings& s) -> Status {
           // The key picks the value at check time from the record passed in. The functions hold
           // copies of the field's key, label and limits, since they outlive the loop's `f`.
           double v = numberOf(s.Equaliser, key);
           // Negated so that a value that is not a number fails as well.
           if (!(v >= lo && v <= hi)) return Fail(Errorf("%s: %v is outside %v to %v", label, v, lo, hi));
           return {};
         },
         [key = f.Key](Settings& s, const Settings& d) { resetNumber(s.Equaliser, d.Equaliser, key); }});
  }

  t.push_back({"symmetry",
               [](const Settings& s) -> Status {
                 const auto& v = s.Equaliser.Symmetry;
                 if (v != "" && v != "off" && v != "centre" && v != "edges") {
                   return Fail(Errorf("symmetry %q: want off, centre or edges", v));
                 }
                 return {};
               },
               [](Settings& s, const Settings& d) { s.Equaliser.Symmetry = d.Equaliser.Symmetry; }});
  t.push_back({"keyboard",
               [](const Settings& s) -> Status {
                 const auto& v = s.Equaliser.Keyboard;
                 if (v != "" && v != "zsa" && v != "openrgb") {
                   return Fail(Errorf("keyboard %q: want zsa or openrgb", v));
                 }
                 return {};
               },
               [](Settings& s, const Settings& d) { s.Equaliser.Keyboard = d.Equaliser.Keyboard; }});
  t.push_back({"bar colours",
               [](const Settings& s) -> Status {
                 if (s.Equaliser.Colours.empty()) return Fail(Errorf("bars need at least one colour"));
                 return colours("colour", s.Equaliser.Colours);
               },
               [](Settings& s, const Settings& d) { s.Equaliser.Colours = d.Equaliser.Colours; }});
  // A single colour is wrapped in a list to reuse the same check. An empty text is still one
  // entry, so it fails, where an empty list would pass.
  t.push_back({"peak colour", [](const Settings& s) { return colours("colour", {s.Equaliser.PeakColour}); },
               [](Settings& s, const Settings& d) { s.Equaliser.PeakColour = d.Equaliser.PeakColour; }});
  return t;
}

// Built once, on first use, and only read afterwards.
const std::vector<part>& checks() {
  // The language makes the first caller build a static local while other threads wait, so no lock
  // is needed here.
  static const std::vector<part> table = parts();
  return table;
}

}  // namespace

Status Settings::Check() const {
  for (const part& p : checks()) {
    // Returns at the first failing part, so with several faults the order of the table decides
    // which message the user sees.
    TRY_VOID(p.check(*this));
  }
  return {};
}

std::vector<std::string> Settings::Repair() {
  const Settings defaults = Default();
  std::vector<std::string> mended;
  for (const part& p : checks()) {
    // A part that passes is left untouched and unnamed, so an empty result means the record was
    // already acceptable. A record with theme "Dark" and a typing target of 300 gives "theme",
    // "typing target", in table order.
    if (p.check(*this)) continue;
    p.fix(*this, defaults);
    mended.push_back(p.name);
  }
  return mended;
}

}  // namespace glintry::settings
