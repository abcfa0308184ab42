// The equaliser form: labels, groups, bounds and choices of the 21 equaliser fields.
#include "settings/schema.h"

namespace glintry::settings {

namespace {

// Describes the equaliser form as data. Schema walks a constant table, copies each row into a
// Field and then, by the row's key, adds choices or presets that the table can't hold, some of
// them from the caller's lists. The fields come back in table order. A key is spelled both in the
// table and in Schema's comparisons, and the two must agree, or a select field ends up without
// choices.
struct Row {
  const char* key;
  const char* label;
  const char* group;
  const char* kind;
  const char* help;
  // All three are 0 in rows whose kind is neither "number" nor "range".
  double min, max, step;
  const char* unit;
  // The key of another row, "peaks" for the three peak details, or empty when the field stands by
  // itself.
  const char* when;
  bool basic;
};

// clang-format off
constexpr Row kRows[] = {
    {"device", "Source", "Audio", "select", "What the bars listen to", 0, 0, 0, "", "", true},
    {"nowPlaying", "Show what's playing", "Audio", "toggle",
     "From the system's media controls; nothing leaves the computer", 0, 0, 0, "", "", false},
    {"lowHz", "Lowest frequency", "Audio", "number", "", 20, 500, 10, "Hz", "", false},
    {"highHz", "Highest frequency", "Audio", "number", "", 2000, 20000, 500, "Hz", "", false},
    {"gain", "Gain", "Audio", "range", "Higher reaches the top more often", 0.5, 4, 0.1, "\u00d7", "", true},
    {"colours", "Bar colours", "Colours", "gradient", "Bottom to top", 0, 0, 0, "", "", true},
    {"brightness", "Brightness", "Colours", "range", "", 10, 100, 5, "%", "", true},
    {"peaks", "Peak dots", "Colours", "toggle", "A dot that holds at each bar's peak, then falls", 0, 0, 0, "", "",
     true},
    {"peakColour", "Peak colour", "Colours", "colour", "", 0, 0, 0, "", "peaks", false},
    {"peakHoldMs", "Peak hold", "Colours", "range", "", 0, 2000, 50, "ms", "peaks", false},
    {"peakFall", "Peak fall speed", "Colours", "range", "", 1, 20, 0.5, "rows/s", "peaks", false},
    {"smoothing", "Smoothing", "Motion", "range", "Lower is jumpier, higher falls more slowly", 0, 100, 5, "", "",
     false},
    {"fps", "Frame rate", "Motion", "range", "", 10, 60, 5, "fps", "", false},
    {"adapt", "Adapt the frame rate", "Motion", "toggle",
     "Lower it while the keyboard or the computer can't keep up; Devices says when", 0, 0, 0, "", "", false},
    {"symmetry", "Symmetry", "Motion", "select", "Mirrored, both halves of a split keyboard show the same music", 0,
     0, 0, "", "", false},
    {"keyboard", "Keyboard", "Keys", "select",
     "OpenRGB reaches most other RGB keyboards; it must be running with its SDK server on", 0, 0, 0, "", "", false},
    {"openrgb", "OpenRGB server", "Keys", "text", "Blank for this computer's, 127.0.0.1:6742", 0, 0, 0, "", "",
     false},
    {"model", "Keyboard map", "Keys", "select",
     "Built-in maps are for ZSA boards; other keyboards are mapped from OpenRGB", 0, 0, 0, "", "", false},
    {"height", "Bar height", "Keys", "number", "0 = all but the top row", 0, 12, 1, "rows", "", false},
    {"reserve", "Keys left alone", "Keys", "keys", "Click keys in the preview", 0, 0, 0, "", "", false},
    {"idleMs", "Silence before restoring the layout", "Motion", "range", "", 0, 10000, 250, "ms", "", false},
};
// clang-format on

}  // namespace

// `models` and `devices` become choices in the order given. An empty list is fine: the field then
// has just its first choice, the one with the empty value.
std::vector<Field> Schema(const std::vector<std::string>& models, const std::vector<std::string>& devices) {
  std::vector<Field> fields;
  fields.reserve(std::size(kRows));
  for (const Row& r : kRows) {
    // A fresh Field for each row, so choices filled in for one key don't carry over to the next.
    Field f;
    f.Key = r.key;
    f.Label = r.label;
    f.Group = r.group;
    f.Kind = r.kind;
    f.Help = r.help;
    f.Min = r.min;
    f.Max = r.max;
    f.Step = r.step;
    f.Unit = r.unit;
    f.When = r.when;
    f.Basic = r.basic;
    if (f.Key == "device") {
      // The empty value leads, followed by the devices, each name serving as both value and label:
      // two devices make three choices.
      f.Options.push_back({"", "System output"});
      for (const auto& d : devices) f.Options.push_back({d, d});
    } else if (f.Key == "symmetry") {
      // The import stores "auto" as the empty string, which is the value of the first choice here.
      f.Options = {{"", "Auto: mirrored on split keyboards"},
                   {"off", "Off: bass on the left"},
                   {"centre", "Bass in the middle"},
                   {"edges", "Bass at the edges"}};
    } else if (f.Key == "keyboard") {
      // These values are what the import writes for a backend line: keymapp becomes "zsa", openrgb
      // stays as it is.
      f.Options = {
          {"", "Find it: ZSA over USB, then OpenRGB"}, {"zsa", "ZSA over USB"}, {"openrgb", "OpenRGB"}};
    } else if (f.Key == "model") {
      f.Options.push_back({"", "Detect from the keyboard"});
      for (const auto& m : models) f.Options.push_back({m, m});
    } else if (f.Key == "colours") {
      f.Presets = Presets();
    }
    fields.push_back(std::move(f));
  }
  return fields;
}

}  // namespace glintry::settings
