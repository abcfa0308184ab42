// Makes the built-in board data under data/ from QMK keyboard definitions:
//   mkboards <qmk keyboards folder> <data folder>
// writes data/maps/qmk/ (boards.json, README.md and one map text per board), data/maps/shapes.json
// (the library's key geometry) and data/zsa/shapes.json (the ZSA boards' key geometry, joined to
// the hand-kept ZSA map texts in data/zsa/maps/).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "layout/map.h"
#include "qmk/qmk.h"
#include "qmk/shape.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace glintry::mkboards {
namespace {

struct Board {
  std::string id, name, qmk;
  std::vector<std::string> match;
  std::string layout;  // empty: the generator's default choice
  std::string extra;   // a file under overlays/ merged last, for what the saved definitions lack
};

// The QMK boards, in the order of boards.json.
const std::vector<Board> kBoards = {
    {"keychron-q1", "Keychron Q1", "keychron/q1v2/ansi_encoder", {"Keychron Q1", "Q1"}, "", ""},
    {"keychron-q2", "Keychron Q2", "keychron/q2/ansi_encoder", {"Keychron Q2", "Q2"}, "", ""},
    {"keychron-q3", "Keychron Q3", "keychron/q3/ansi_encoder", {"Keychron Q3", "Q3"}, "", ""},
    {"keychron-q5", "Keychron Q5", "keychron/q5/ansi_encoder", {"Keychron Q5", "Q5"}, "", ""},
    {"keychron-q6", "Keychron Q6", "keychron/q6/ansi_encoder", {"Keychron Q6", "Q6"}, "", ""},
    {"keychron-q60", "Keychron Q60", "keychron/q60/ansi", {"Keychron Q60", "Q60"}, "", ""},
    {"keychron-q65", "Keychron Q65", "keychron/q65/ansi_encoder", {"Keychron Q65", "Q65"}, "", ""},
    {"keychron-v1", "Keychron V1", "keychron/v1/ansi_encoder", {"Keychron V1", "V1"}, "", ""},
    {"keychron-v3", "Keychron V3", "keychron/v3/ansi_encoder", {"Keychron V3", "V3"}, "", ""},
    {"keychron-v6", "Keychron V6", "keychron/v6/ansi_encoder", {"Keychron V6", "V6"}, "", ""},
    {"keychron-v10", "Keychron V10", "keychron/v10/ansi_encoder", {"Keychron V10", "V10"}, "", ""},
    {"gmmk-pro", "GMMK Pro", "gmmk/pro/rev1/ansi", {"GMMK Pro"}, "", ""},
    {"gmmk-2-65", "GMMK 2 65%", "gmmk/gmmk2/p65/ansi", {"GMMK V2 65", "GMMK 2 65"}, "", ""},
    {"gmmk-2-96", "GMMK 2 96%", "gmmk/gmmk2/p96/ansi", {"GMMK V2 96", "GMMK 2 96"}, "", ""},
    {"drop-ctrl", "Drop CTRL", "drop/ctrl/v2", {"CTRL", "Drop CTRL", "Massdrop CTRL"}, "", ""},
    {"drop-alt", "Drop ALT", "drop/alt/v2", {"ALT", "Drop ALT", "Massdrop ALT"}, "", ""},
    {"kbd67-mkii-rgb",
     "KBD67 MkII RGB",
     "kbdfans/kbd67/mkiirgb/v3",
     {"KBD67 MkII RGB", "kbd67mkiirgb"},
     "",
     ""},
    {"corne", "Corne", "crkbd/rev1", {"Corne", "crkbd"}, "", ""},
    {"sofle", "Sofle RGB", "sofle/keyhive", {"Sofle"}, "", ""},
    // The kyria's saved parent file is an old one: it carries a "LAYOUT" without matrix positions,
    // and it lacks the split flag that the rev3 leaf inherits from the current parent.
    {"kyria", "Kyria", "splitkb/kyria/rev3", {"Kyria"}, "LAYOUT_split_3x6_5", "kyria_split.json"},
    {"lulu", "Lulu", "boardsource/lulu/rp2040", {"Lulu"}, "", ""},
};

struct ZSABoard {
  std::string id, name, qmk, layout;
  std::string extra;  // a file under overlays/ with what the saved definitions lack
};

// In the order of the library's shape table.
const std::vector<ZSABoard> kZSA = {
    // Upstream keeps the moonlander's LED list in C; the overlay holds it.
    {"moonlander", "Moonlander Mark I", "zsa/moonlander", "LAYOUT", "moonlander_leds.json"},
    {"voyager", "Voyager", "zsa/voyager", "LAYOUT", ""},
    {"planck", "Planck EZ Glow", "zsa/planck_ez/glow", "LAYOUT_planck_1x2uC", ""},
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "mkboards: " << message << "\n";
  std::exit(1);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes through a temporary file beside the target, so a failed run leaves the old file whole.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// Objects merge key by key; any other value replaces what was there.
void deepMerge(Json& into, const Json& from) {
  if (into.is_object() && from.is_object()) {
    for (auto it = from.begin(); it != from.end(); ++it) deepMerge(into[it.key()], *it);
    return;
  }
  into = from;
}

// The definition of a QMK keyboard as QMK builds it: every info.json and keyboard.json from the top
// folder down to the leaf, then the leaf's rgb_matrix.json, later files winning.
qmk::Keyboard definition(const fs::path& root, const std::string& path, const std::vector<fs::path>& extra) {
  std::vector<fs::path> files;
  fs::path dir = root;
  for (const auto& part : fs::path(path)) {
    dir /= part;
    for (const char* name : {"info.json", "keyboard.json"}) {
      if (fs::exists(dir / name)) files.push_back(dir / name);
    }
  }
  if (fs::exists(dir / "rgb_matrix.json")) files.push_back(dir / "rgb_matrix.json");
  files.insert(files.end(), extra.begin(), extra.end());
  Json merged = Json::object();
  for (const auto& f : files) {
    // One of the definitions carries // comments after its LED entries.
    Json part = Json::parse(readFile(f), nullptr, false, true);
    if (part.is_discarded()) die("cannot parse " + f.string());
    deepMerge(merged, part);
  }
  auto kb = qmk::Parse(merged.dump());
  if (!kb) die(path + ": " + kb.error().Message());
  return *kb;
}

double unit(double v) { return v == 0 ? 1 : v; }

// The key geometry of a placement, moved so that the leftmost and topmost key edges are 0.
qmk::Shape shapeOf(const std::string& name, const qmk::Placement& p, int leds) {
  qmk::Shape s;
  s.Name = name;
  s.Rows = static_cast<int>(p.Grid.Cells.size());
  s.Cols = s.Rows > 0 ? static_cast<int>(p.Grid.Cells[0].size()) : 0;
  s.LEDs = leds;
  double left = 1e9, top = 1e9;
  for (const auto& k : p.Keys) {
    left = std::min(left, k.X);
    top = std::min(top, k.Y);
  }
  for (size_t i = 0; i < p.Keys.size(); ++i) {
    const auto& k = p.Keys[i];
    qmk::ShapeKey key{k.X - left, k.Y - top, unit(k.W), unit(k.H), p.Row[i], p.Col[i], p.LEDs[i]};
    if (key.Row < 0) key.Col = -1;
    s.Width = std::max(s.Width, key.X + key.W);
    s.Height = std::max(s.Height, key.Y + key.H);
    s.Keys.push_back(key);
  }
  return s;
}

// One entry of a shape table: the id, the order when there is one, then the shape's keys, one
// key a line.
std::string entry(const std::string& id, const std::string& order, const qmk::Shape& s) {
  json::Writer head;
  head.BeginObject();
  head.Key("id");
  head.String(id);
  if (!order.empty()) {
    head.Key("order");
    head.String(order);
  }
  head.EndObject();
  std::string out = head.Take();
  out.pop_back();  // reopen the object
  qmk::Shape bare = s;
  bare.Keys.clear();
  std::string fields = json::Write(bare);
  fields = fields.substr(1, fields.size() - 1 - std::string(R"("keys":[]})").size());
  out += "," + fields + R"("keys":[)";
  for (size_t i = 0; i < s.Keys.size(); ++i) {
    out += (i == 0 ? "\n" : ",\n") + json::Write(s.Keys[i]);
  }
  out += "]}";
  return out;
}

std::string table(const std::vector<std::string>& entries) {
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) out += entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
  return out + "]\n";
}

void summary(const std::string& id, const qmk::Shape& s) {
  int lit = 0, off = 0, unlit = 0;
  for (const auto& k : s.Keys) {
    if (k.Row < 0) ++off;
    if (k.LED < 0) ++unlit;
    if (k.Row >= 0 && k.LED >= 0) ++lit;
  }
  std::cout << Sprintf(
      "%-15s leds %3d  map %d x %-2d  lit %3d  keys %3d  off %2d  unlit %d  outline %g x %g\n", id, s.LEDs,
      s.Rows, s.Cols, lit, int(s.Keys.size()), off, unlit, s.Width, s.Height);
}

int run(const fs::path& qmkRoot, const fs::path& data, const fs::path& self) {
  std::vector<std::string> library;

  // The ZSA boards: geometry from their QMK layouts, LEDs and cells from the ZSA map texts.
  std::vector<std::string> zsa;
  for (const auto& b : kZSA) {
    std::vector<fs::path> extra;
    if (!b.extra.empty()) extra.push_back(self / "overlays" / b.extra);
    qmk::Keyboard kb = definition(qmkRoot, b.qmk, extra);
    auto placed = kb.Place({b.layout, false});
    if (!placed) die(b.id + ": " + placed.error().Message());
    auto map = layout::Parse(b.id, readFile(data / "zsa" / "maps" / (b.id + ".txt")));
    if (!map) die(map.error().Message());
    // Keys take the cell of their LED in the ZSA map.
    std::map<int64_t, std::pair<int, int>> cell;
    for (int r = 0; r < map->Rows(); ++r) {
      for (int c = 0; c < map->Columns(); ++c) {
        if (map->At(r, c) >= 0) cell[map->At(r, c)] = {r, c};
      }
    }
    qmk::Placement p = *placed;
    for (size_t i = 0; i < p.Keys.size(); ++i) {
      auto it = cell.find(p.LEDs[i]);
      if (p.LEDs[i] < 0 || it == cell.end()) die(Sprintf("%s: key %d has no cell in the map", b.id, i));
      std::tie(p.Row[i], p.Col[i]) = it->second;
    }
    p.Grid.Cells.assign(map->Rows(), std::vector<int64_t>(map->Columns(), -1));
    qmk::Shape s = shapeOf(b.name, p, static_cast<int>(kb.LEDs.size()));
    summary(b.id, s);
    zsa.push_back(entry(b.id, "", s));

    // ZSA's configurator numbers the keys in layout order; that numbering has a grid of its own.
    qmk::Keyboard keymapp = kb;
    keymapp.LEDs.clear();
    for (const auto& k : kb.Layouts.at(b.layout).Keys) keymapp.LEDs.push_back({true, k.Row, k.Col});
    auto numbered = keymapp.Place({b.layout, false});
    if (!numbered) die(b.id + ": " + numbered.error().Message());
    library.push_back(
        entry(b.id, "keymapp", shapeOf(b.name, *numbered, static_cast<int>(keymapp.LEDs.size()))));
  }

  std::string boards = "[\n";
  for (size_t i = 0; i < kBoards.size(); ++i) {
    const auto& b = kBoards[i];
    std::vector<fs::path> extra;
    if (!b.extra.empty()) extra.push_back(self / "overlays" / b.extra);
    qmk::Keyboard kb = definition(qmkRoot, b.qmk, extra);
    auto placed = kb.Place({b.layout, false});
    if (!placed) die(b.id + ": " + placed.error().Message());
    writeFile(
        data / "maps" / "qmk" / (b.id + ".txt"),
        placed->Grid.Text({b.name + " LED map, in the order of its QMK firmware's LEDs",
                           "made from the QMK keyboard " + b.qmk + " (layout " + placed->Layout + ")"}));
    qmk::Shape s = shapeOf(b.name, *placed, static_cast<int>(kb.LEDs.size()));
    summary(b.id, s);
    library.push_back(entry(b.id, "firmware", s));

    json::Writer w;
    w.BeginObject();
    w.Key("id");
    w.String(b.id);
    w.Key("name");
    w.String(b.name);
    w.Key("qmk");
    w.String(b.qmk);
    w.Key("match");
    w.BeginArray();
    for (const auto& m : b.match) w.String(m);
    w.EndArray();
    w.EndObject();
    boards += w.Take() + (i + 1 < kBoards.size() ? ",\n" : "\n");
  }
  boards += "]\n";

  writeFile(data / "maps" / "qmk" / "boards.json", boards);
  writeFile(data / "maps" / "qmk" / "README.md",
            "# QMK board maps\n\n"
            "Each map text here is made by tools/mkboards from the board's keyboard definition in the QMK\n"
            "firmware repository (qmk/qmk_firmware, GPL-2.0-or-later): the keys of its layout grouped into\n"
            "rows and columns, each cell holding the LED that the board's firmware gives that key.\n"
            "boards.json lists the boards, the QMK keyboard each map came from, and the names under which\n"
            "a keyboard may report itself.\n");
  writeFile(data / "maps" / "shapes.json", table(library));
  writeFile(data / "zsa" / "shapes.json", table(zsa));
  return 0;
}

}  // namespace
}  // namespace glintry::mkboards

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkboards <qmk keyboards folder> <data folder>\n";
    return 2;
  }
  const fs::path self = MKBOARDS_DIR;
  return glintry::mkboards::run(argv[1], argv[2], self);
}
