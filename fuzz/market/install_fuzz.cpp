// Fuzzes install and removal: whatever item installs leaves settings that pass their check, its
// record survives market.json, and removing it at once gives the settings back as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/json.h"
#include "layout/map.h"
#include "maps/internal.h"
#include "market/install.h"

using namespace glintry;

namespace {

// Flattens the map row by row, so the cell at row r, column c is LEDs[r * Columns + c]. Cells
// without an LED must stay in the list to keep that true.
keysel::Grid moonlander() {
  auto m = layout::Load(maps::internal::FS(), "moonlander");
  if (!m) std::abort();
  keysel::Grid g{m->Rows(), m->Columns(), {}, {}};
  for (const auto& row : m->Cells()) g.LEDs.insert(g.LEDs.end(), row.begin(), row.end());
  return g;
}

// Holds values of its own in several sections, so a removal that loses or resets any of them fails
// the final comparison.
settings::Settings start() {
  settings::Settings s = settings::Default();
  s.MatchKeyboard = true;
  s.Palette = "ember";
  settings::Rule own;
  own.ID = "own";
  own.Name = "Own";
  own.On = true;
  own.Source = "cli";
  own.Event = "x";
  own.Keys = {{3, "#ffffff"}};
  own.Effect = "flash";
  s.Alerts = {own};
  s.Maps["Board"] = {{0, 1}, {2, -1}};
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const keysel::Grid grid = moonlander();
  static const settings::Settings before = start();
  auto [it, err] = market::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (err) return 0;
  int n = 0;
  // The counter restarts for each input, giving fuzz0001, fuzz0002 and so on, so a failing input
  // repeats with the same IDs.
  auto done = market::Install(before, it, grid, [&n] { return Sprintf("fuzz%04d", ++n); });
  if (!done) return 0;
  if (!done->settings.Check()) std::abort();
  std::vector<market::Installed> records;
  if (!json::Read(json::Write(std::vector{done->record}, /*indent=*/true), records) || records.size() != 1) {
    std::abort();
  }
  // Uses the record read back from JSON, not done->record, so a field lost in writing that removal
  // needs shows up here.
  auto removed = market::Remove(done->settings, records[0]);
  if (!removed || !(*removed == before)) std::abort();
  return 0;
}
