// The map command: the key map in use, forgetting a saved one, and key maps made from QMK
// keyboard definitions.
#include <ostream>

#include "base/format.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "keysel/keysel.h"
#include "qmk/read.h"

namespace glintry::cli {
namespace {

// The key map as the application reports it.
struct KeyMap {
  std::string Name;
  int64_t Rows = 0;
  int64_t Cols = 0;
  std::vector<int64_t> LEDs;
  std::vector<keysel::Off> Off;
};

constexpr auto JsonFields(std::type_identity<KeyMap>) {
  return std::tuple{json::F("name", &KeyMap::Name), json::F("rows", &KeyMap::Rows),
                    json::F("cols", &KeyMap::Cols), json::F("leds", &KeyMap::LEDs),
                    json::F("off", &KeyMap::Off)};
}

std::string cell(int64_t led) { return led < 0 ? " -" : Sprintf("%2d", led); }

Status printMap(Console& console) {
  KeyMap m;
  TRY_VOID(Call("layout", std::nullopt, &m));
  std::string out = Sprintf("# %s: each key's LED, rows top to bottom; - for no key\n", m.Name);
  for (int64_t r = 0; r < m.Rows; ++r) {
    std::vector<std::string> cells;
    for (int64_t c = 0; c < m.Cols; ++c) {
      size_t i = static_cast<size_t>(r * m.Cols + c);
      cells.push_back(cell(i < m.LEDs.size() ? m.LEDs[i] : -1));
    }
    out += Join(cells, " ") + "\n";
  }
  std::vector<std::string> thumbs, others;
  for (const auto& o : m.Off) (o.Thumb ? thumbs : others).push_back(Sprintf("%d", o.LED));
  if (!thumbs.empty())
    out += "# thumbs, left out of the map but lit with all and thumbs: " + Join(thumbs, " ") + "\n";
  if (!others.empty()) out += "# also left out, but lit with all: " + Join(others, " ") + "\n";
  console.out << out;
  return {};
}

Status genMap(Console& console, const std::string& source, const std::string& layout, bool inner, bool save) {
  qmk::Keyboard kb = TRY(qmk::Read(source));
  qmk::Grid grid = TRY(kb.Map({layout, inner}));
  if (save) {
    TRY_VOID(Call("map-save", json::Write(grid.Cells)));
    console.err << "saved for the connected keyboard; glintry-pro map forget goes back to the one found "
                   "automatically\n";
  }
  return grid.Format(console.out,
                     {Sprintf("%s: each key's LED, rows top to bottom; from QMK's %s", kb.Name, source)});
}

}  // namespace

std::vector<Command> MapCommands() {
  auto run = [](Console& console, const std::vector<std::string>& args) -> Status {
    std::string* layout = nullptr;
    bool *inner = nullptr, *save = nullptr;
    auto set = TRY(Flags(console, "map", args, [&](FlagSet& f) {
      layout = &f.String("layout", "", "with gen, the QMK layout (default: LAYOUT, else the first)");
      inner = &f.Bool("inner", false, "with gen, keep a split half's short inner column");
      save = &f.Bool("save", false, "with gen, keep the map for the connected keyboard");
    }));
    const std::string action = set->Arg(0);
    if (action == "gen") {
      if (set->Args().size() != 2) {
        return Fail(
            Errorf("map gen KEYBOARD: a keyboard.json, or a path in qmk_firmware/keyboards such as "
                   "crkbd/rev1"));
      }
      return genMap(console, set->Arg(1), *layout, *inner, *save);
    }
    if (action == "forget") return Call("map-forget");
    return printMap(console);
  };
  return {{"map", "[forget | gen KEYBOARD [-save]]",
           "the keyboard's map: each key's LED, rows top first; forget drops one saved with Find keys; gen "
           "writes one "
           "from QMK's definition (a keyboard.json, or a path in qmk_firmware/keyboards such as crkbd/rev1), "
           "-save "
           "keeps it for the connected keyboard",
           run}};
}

}  // namespace glintry::cli
