// How long resolving key selections and matching OpenRGB key names take: both run on request
// paths (control commands, market installs, keyboard connection).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "keynames/keynames.h"
#include "keysel/keysel.h"
#include "layout/map.h"
#include "maps/internal.h"

namespace {

// Builds the grid that both selection benchmarks resolve against, from the built-in map of that
// name.
glintry::keysel::Grid moonlander() {
  auto m = glintry::layout::Load(glintry::maps::internal::FS(), "moonlander");
  // Without the map there is nothing to measure, so the whole run stops here.
  if (!m) std::abort();
  glintry::keysel::Grid g{m->Rows(), m->Columns(), {}, {}};
  // The cells are laid end to end, row after row. With rows of 10 columns, row 2, column 3 (both
  // from 0) lands at index 23.
  for (const auto& row : m->Cells()) g.LEDs.insert(g.LEDs.end(), row.begin(), row.end());
  return g;
}

void BM_KeysWords(benchmark::State& state) {
  // Made once before the loop, so loading the map isn't in the measured time.
  const auto g = moonlander();
  // One call resolves four selectors, among them a range written from its later corner back to its
  // earlier one. DoNotOptimize keeps the compiler from dropping the unused result.
  for (auto _ : state) benchmark::DoNotOptimize(glintry::keysel::Keys(g, "esc, home-row, r3c4-r1c2, left"));
}
BENCHMARK(BM_KeysWords);

// Ranges far beyond the board, to show that the cost doesn't grow with the numbers written.
// Stepping through row:1-9223372036854775807 one number at a time would never finish in practice.
void BM_KeysHugeRanges(benchmark::State& state) {
  const auto g = moonlander();
  for (auto _ : state) {
    // The `led` end is too large for a signed 64-bit integer, while the `row` and `col` ends are
    // exactly its maximum, so both overflow and the largest value that still fits are covered.
    benchmark::DoNotOptimize(glintry::keysel::Keys(
        g, "led:0-99999999999999999999, row:1-9223372036854775807, col:1-9223372036854775807"));
  }
}
BENCHMARK(BM_KeysHugeRanges);

// Matches a full-size keyboard's names in one go, so the time is for a whole keyboard and not for
// one key.
void BM_MatchFullSize(benchmark::State& state) {
  std::vector<std::string> names;
  // The number pad keys are spelled in several ways on purpose of variety ("Numpad 7", "Keypad 4",
  // "KP5", "Num 6"), so the run covers more than one form of name.
  for (const char* n : {"Escape",
                        "F1",
                        "F2",
                        "F3",
                        "F4",
                        "F5",
                        "F6",
                        "F7",
                        "F8",
                        "F9",
                        "F10",
                        "F11",
                        "F12",
                        "`",
                        "1",
                        "2",
                        "3",
                        "4",
                        "5",
                        "6",
                        "7",
                        "8",
                        "9",
                        "0",
                        "-",
                        "=",
                        "Backspace",
                        "Tab",
                        "Q",
                        "W",
                        "E",
                        "R",
                        "T",
                        "Y",
                        "U",
                        "I",
                        "O",
                        "P",
                        "[",
                        "]",
                        "\\ (ANSI)",
                        "Caps Lock",
                        "A",
                        "S",
                        "D",
                        "F",
                        "G",
                        "H",
                        "J",
                        "K",
                        "L",
                        ";",
                        "'",
                        "Enter",
                        "Left Shift",
                        "Z",
                        "X",
                        "C",
                        "V",
                        "B",
                        "N",
                        "M",
                        ",",
                        ".",
                        "/",
                        "Right Shift",
                        "Left Control",
                        "Left Windows",
                        "Left Alt",
                        "Space",
                        "Right Alt",
                        "Right Fn",
                        "Menu",
                        "Right Control",
                        "Numpad 7",
                        "Numpad 8",
                        "Numpad 9",
                        "Keypad 4",
                        "KP5",
                        "Num 6",
                        "Number Pad Enter",
                        "Logo"}) {
    // Every name gets the same prefix, as in "Key: Escape", so matching has to deal with it each
    // time. The strings are built before the loop and aren't timed.
    names.push_back(std::string("Key: ") + n);
  }
  for (auto _ : state) benchmark::DoNotOptimize(glintry::keynames::Match(names));
}
BENCHMARK(BM_MatchFullSize);

}  // namespace
