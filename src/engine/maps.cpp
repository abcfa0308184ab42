// The key-map choice.
#include "engine/maps.h"

#include <cmath>
#include <limits>
#include <set>

#include "base/format.h"
#include "keynames/keynames.h"
#include "maps/internal.h"
#include "maps/maps.h"
#include "openrgb/controller.h"

namespace glintry::engine::detail {

namespace {
constexpr int64_t kPlanckLEDs = 47;
constexpr int64_t kVoyagerLEDs = 52;
constexpr int64_t kMoonlanderLEDs = 72;
}  // namespace

const FileTree& ZSA() { return maps::internal::FS(); }

// The first source that applies wins: the user's own map, the chosen model, then detection. A
// source that applies but fails to load ends the choice with its error; the next one isn't tried.
Result<std::pair<layout::Map, std::string>> KeyMap(
    const std::map<std::string, std::vector<std::vector<int64_t>>>& saved, const Found& f,
    const settings::Equaliser& s) {
  if (!f.name.empty()) {
    if (auto it = saved.find(f.name); it != saved.end()) {
      auto m = TRY(layout::FromCells(f.name, it->second));
      return std::pair{std::move(m), "your map for " + f.name};
    }
  }
  const bool openrgb = f.ctl != nullptr;
  if (!s.Model.empty()) {
    // A saved map was looked up before this, so an OpenRGB keyboard with one works even while a
    // model is set.
    if (openrgb) {
      return Fail(
          Errorf("the %s map is for ZSA boards, numbered as Keymapp numbers them, not %s; choose Detect",
                 s.Model, f.name));
    }
    auto m = TRY(layout::Load(ZSA(), s.Model));
    return std::pair{std::move(m), "built-in: " + s.Model};
  }
  if (!openrgb) {
    if (auto [name, ok] = layout::Detect(ZSA(), f.name); ok) {
      auto m = TRY(layout::Load(ZSA(), name));
      return std::pair{std::move(m), "built-in: " + name};
    }
    // Also reached with an empty name, so there is a map to draw before any keyboard is found.
    auto m = TRY(layout::Load(ZSA(), "moonlander"));
    return std::pair{std::move(m), std::string("built-in: moonlander, until a keyboard is found")};
  }
  const auto& leds = f.ctl->LEDs;
  // A board recognised by name counts only when its LED count agrees with the server's.
  if (auto [board, ok] = maps::MatchQMK(f.name); ok && board.LEDs == static_cast<int>(leds.size())) {
    auto m = TRY(layout::Load(maps::QMK(), board.ID));
    return std::pair{std::move(m), "from QMK: " + board.Name + " (Find keys if it's wrong)"};
  }
  // An error from the controller's map is returned, while an absent grid moves on to matching by
  // key names.
  if (auto grid = TRY(f.ctl->Map())) {
    auto m = TRY(layout::FromCells(f.name, *grid));
    return std::pair{std::move(m), std::string("OpenRGB's key matrix")};
  }
  if (auto matched = keynames::Match(leds); matched.OK) {
    auto m = TRY(layout::FromCells(f.name, matched.Cells));
    return std::pair{std::move(m), Sprintf("matched by key names (%d keys)", matched.Count)};
  }
  return Fail(
      Error("OpenRGB gives " + f.name + " no key matrix, and its LED names don't match a keyboard layout"));
}

// Compares in both directions: each grid key of the shape must sit on a cell with its LED, and
// each LED of the layout must belong to such a key.
std::optional<qmk::Shape> ShapeOf(const engine::Layout& l) {
  auto [shape, ok] = maps::internal::Shape(l.Name);
  if (!ok || shape.Rows != l.Rows || shape.Cols != l.Cols) return std::nullopt;
  std::set<int64_t> covered;
  for (const auto& k : shape.Keys) {
    // A negative row marks a key off the grid, which has no cell to compare; OffKeys deals with
    // those.
    if (k.Row < 0) continue;
    // Without this check column 12 of row 0 on a 12-column grid would pass for cell 12, the first
    // of row 1. In range, row 2 and column 3 give cell 27.
    if (k.Col >= l.Cols) return std::nullopt;
    const int64_t cell = static_cast<int64_t>(k.Row) * l.Cols + k.Col;
    if (cell >= static_cast<int64_t>(l.LEDs.size()) || l.LEDs[cell] != k.LED) return std::nullopt;
    covered.insert(k.LED);
  }
  for (int64_t led : l.LEDs) {
    // Negative entries are cells without an LED and need no key.
    if (led >= 0 && !covered.contains(led)) return std::nullopt;
  }
  return shape;
}

std::vector<keysel::Off> OffKeys(const engine::Layout& l) {
  std::vector<keysel::Off> out;
  if (!l.Shape) return out;
  std::vector<const qmk::ShapeKey*> grid;
  for (const auto& k : l.Shape->Keys) {
    if (k.Row >= 0) grid.push_back(&k);
  }
  // The search below starts from grid.front(), which needs at least one grid key.
  if (grid.empty()) return out;
  constexpr double kTie = 1e-9;
  // Distances run between key centres, so wide keys count fairly: X 2 and W 1.5 put the centre at
  // 2.75.
  auto centre = [](const qmk::ShapeKey& k) { return std::pair{k.X + k.W / 2, k.Y + k.H / 2}; };
  for (const auto& k : l.Shape->Keys) {
    if (k.Row >= 0 || k.LED < 0) continue;
    const auto [x, y] = centre(k);
    const qmk::ShapeKey* best = grid.front();
    // Starting from infinity, the first grid key always wins the first comparison. Later, with two
    // keys both 0.5 away in rows 3 and 4, the one in row 4 is taken; kTie keeps rounding in hypot
    // from deciding such a case.
    double bestDist = std::numeric_limits<double>::infinity();
    for (const qmk::ShapeKey* g : grid) {
      const auto [gx, gy] = centre(*g);
      const double d = std::hypot(gx - x, gy - y);
      // A tie goes to the key lower on the board; within one row the earlier key stays.
      if (d < bestDist - kTie || (std::abs(d - bestDist) <= kTie && g->Row > best->Row)) {
        best = g;
        bestDist = d;
      }
    }
    // Thumb follows the nearest key, not the key's own place: in a layout of 5 rows it is true
    // when that key is in row 4.
    out.push_back({.LED = k.LED, .Row = best->Row, .Col = best->Col, .Thumb = best->Row == l.Rows - 1});
  }
  return out;
}

// The server's list gives the count when there is a controller. Otherwise the name decides, and an
// unrecognised one counts as a moonlander, in line with KeyMap's fallback.
int64_t LEDCount(const Found& f) {
  if (f.ctl) return static_cast<int64_t>(f.ctl->LEDs.size());
  auto [name, ok] = layout::Detect(ZSA(), f.name);
  if (ok && name == "planck") return kPlanckLEDs;
  if (ok && name == "voyager") return kVoyagerLEDs;
  return kMoonlanderLEDs;
}

}  // namespace glintry::engine::detail
