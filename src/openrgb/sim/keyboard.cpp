// Ready-made simulated devices.
#include <utility>

#include "openrgb/sim/sim.h"

namespace glintry::openrgb::sim {
namespace {

// OpenRGB's zone type for a zone laid out as a matrix.
constexpr int32_t kZoneMatrix = 2;
// Keyboard gives this type to a zone whose matrix is empty.
constexpr int32_t kZoneLinear = 1;
// Flags of the modes that don't take per-LED colours: speed, and colours of the mode's own.
constexpr uint32_t kFlagSpeed = 0x01;
constexpr uint32_t kFlagModeColours = 0x08;
// Both values differ from colourPerLED, so a device opened in such a mode starts its frame from
// default colours and gets no LED colours back on restore.
constexpr uint32_t kColourModeSpecific = 2;
constexpr uint32_t kColourModeRandom = 3;

// One key of the table below. The column is explicit because rows have gaps: Enter sits at 13
// after the apostrophe at 11, which leaves cell 12 without an LED.
struct Key {
  int column;
  const char* name;
};

// The keys of a full-size ANSI keyboard, row by row, each at its matrix column (21 columns).
const std::vector<std::vector<Key>>& fullSize() {
  // Built once, on the first call, and handed out by reference. The order of the entries also
  // fixes the LED numbers, since Keyboard104 counts them as it goes.
  static const std::vector<std::vector<Key>> rows = {
      {{0, "Escape"},
       {2, "F1"},
       {3, "F2"},
       {4, "F3"},
       {5, "F4"},
       {6, "F5"},
       {7, "F6"},
       {8, "F7"},
       {9, "F8"},
       {10, "F9"},
       {11, "F10"},
       {12, "F11"},
       {13, "F12"},
       {14, "Print Screen"},
       {15, "Scroll Lock"},
       {16, "Pause/Break"}},
      {{0, "`"},
       {1, "1"},
       {2, "2"},
       {3, "3"},
       {4, "4"},
       {5, "5"},
       {6, "6"},
       {7, "7"},
       {8, "8"},
       {9, "9"},
       {10, "0"},
       {11, "-"},
       {12, "="},
       {13, "Backspace"},
       {14, "Insert"},
       {15, "Home"},
       {16, "Page Up"},
       {17, "Num Lock"},
       {18, "Number Pad /"},
       {19, "Number Pad *"},
       {20, "Number Pad -"}},
      {{0, "Tab"},
       {1, "Q"},
       {2, "W"},
       {3, "E"},
       {4, "R"},
       {5, "T"},
       {6, "Y"},
       {7, "U"},
       {8, "I"},
       {9, "O"},
       {10, "P"},
       {11, "["},
       {12, "]"},
       {13, "\\ (ANSI)"},
       {14, "Delete"},
       {15, "End"},
       {16, "Page Down"},
       {17, "Number Pad 7"},
       {18, "Number Pad 8"},
       {19, "Number Pad 9"},
       {20, "Number Pad +"}},
      {{0, "Caps Lock"},
       {1, "A"},
       {2, "S"},
       {3, "D"},
       {4, "F"},
       {5, "G"},
       {6, "H"},
       {7, "J"},
       {8, "K"},
       {9, "L"},
       {10, ";"},
       {11, "'"},
       {13, "Enter"},
       {17, "Number Pad 4"},
       {18, "Number Pad 5"},
       {19, "Number Pad 6"}},
      {{0, "Left Shift"},
       {1, "Z"},
       {2, "X"},
       {3, "C"},
       {4, "V"},
       {5, "B"},
       {6, "N"},
       {7, "M"},
       {8, ","},
       {9, "."},
       {10, "/"},
       {13, "Right Shift"},
       {15, "Up Arrow"},
       {17, "Number Pad 1"},
       {18, "Number Pad 2"},
       {19, "Number Pad 3"},
       {20, "Number Pad Enter"}},
      {{0, "Left Control"},
       {1, "Left Windows"},
       {2, "Left Alt"},
       {6, "Space"},
       {10, "Right Alt"},
       {11, "Right Fn"},
       {12, "Menu"},
       {13, "Right Control"},
       {14, "Left Arrow"},
       {15, "Down Arrow"},
       {16, "Right Arrow"},
       {17, "Number Pad 0"},
       {19, "Number Pad ."}},
  };
  return rows;
}

// Has to stay above the highest column in the table, now 20, because Keyboard104 indexes its row
// cells without a check.
constexpr int kFullSizeColumns = 21;

}  // namespace

// Modes are addressed by position, so their order matters: Keyboard picks the starting mode by
// index, and the simulator answers setCustomMode with the first mode that has flagPerLED, here
// Direct. A mode's value is separate from its position; Rainbow Wave is at index 2 with value 4.
std::vector<ModeSpec> DefaultModes() {
  ModeSpec direct{.name = "Direct", .flags = flagPerLED, .colourMode = colourPerLED, .colours = {}};
  ModeSpec fixed{.name = "Static",
                 .value = 1,
                 .flags = kFlagModeColours,
                 .coloursMin = 1,
                 .coloursMax = 1,
                 .colourMode = kColourModeSpecific,
                 .colours = {rgb::Colour{0x20, 0x60, 0xff}}};
  ModeSpec wave{.name = "Rainbow Wave",
                .value = 4,
                .flags = kFlagSpeed,
                .speedMin = 1,
                .speedMax = 10,
                .speed = 5,
                .colourMode = kColourModeRandom,
                .colours = {}};
  return {direct, fixed, wave};
}

// Builds a device with a single zone that holds all the LEDs. Matrix cells are LED numbers within
// that zone, which equal the controller's numbers because no other zone comes before it.
DeviceSpec Keyboard(std::string name, std::vector<std::string> leds, Grid matrix) {
  DeviceSpec d;
  d.type = TypeKeyboard;
  d.name = std::move(name);
  d.vendor = "glintry";
  d.description = "Simulated keyboard";
  d.version = "1.0";
  d.serial = "SIM-0001";
  d.location = "sim:0";
  d.modes = DefaultModes();
  d.activeMode = kModeStatic;
  // Taken before leds is moved into the device further down.
  auto count = static_cast<uint32_t>(leds.size());
  // The initialisers run in the order written, so the type is chosen from the matrix before the
  // matrix is moved away.
  d.zones.push_back(ZoneSpec{.name = "Keyboard",
                             .type = matrix.empty() ? kZoneLinear : kZoneMatrix,
                             .count = count,
                             .matrix = std::move(matrix)});
  // One colour per LED, the same as the Static mode's own colour; it needs the length of leds, so
  // it comes before the move.
  d.colours.assign(leds.size(), rgb::Colour{0x20, 0x60, 0xff});
  d.leds = std::move(leds);
  return d;
}

DeviceSpec Keyboard104(std::string name) {
  std::vector<std::string> leds;
  Grid matrix;
  for (const auto& row : fullSize()) {
    std::vector<int64_t> cells(kFullSizeColumns, -1);
    for (const auto& k : row) {
      // The list's length before the push is the new LED's number. Escape becomes 0 and F1 becomes
      // 1 in column 2, with column 1 left at -1; the first row has 16 keys, so the next row starts
      // at LED 16.
      cells[static_cast<size_t>(k.column)] = static_cast<int64_t>(leds.size());
      leds.push_back(std::string("Key: ") + k.name);
    }
    matrix.push_back(std::move(cells));
  }
  return Keyboard(std::move(name), std::move(leds), std::move(matrix));
}

// Goes through Keyboard with an empty matrix, so the device gets a linear zone and the same modes,
// vendor, serial and location; only type and description are replaced. Names count from 1 while
// LED numbers count from 0, so LED 0 is called "LED 1".
DeviceSpec Plain(int32_t type, std::string name, uint32_t leds) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < leds; ++i) names.push_back("LED " + std::to_string(i + 1));
  DeviceSpec d = Keyboard(std::move(name), std::move(names), {});
  d.type = type;
  d.description = "Simulated device";
  return d;
}

}  // namespace glintry::openrgb::sim
