// map gen: key maps made from QMK keyboard definitions, local or downloaded.
#include "base/format.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "keysel/keysel.h"
#include "qmk/read.h"

namespace glintry::cli {

Status GenMap(Console& console, std::string_view source, std::string_view layout, bool inner, bool save) {
  qmk::Keyboard kb = TRY(qmk::Read(std::string(source)));
  // The definition's name reaches the terminal, in the map's comment line and in errors: one line,
  // without control characters.
  kb.Name = SafeLine(kb.Name);
  qmk::Grid grid = TRY(kb.Map({std::string(layout), inner}));
  if (save) {
    TRY_VOID(Call("map-save", json::Write(grid.Cells)));
    console.err << "saved for the connected keyboard; glintry-pro map forget goes back to the one found "
                   "automatically\n";
  }
  return grid.Format(console.out,
                     {Sprintf("%s: each key's LED, rows top to bottom; from QMK's %s", kb.Name, source)});
}

}  // namespace glintry::cli
