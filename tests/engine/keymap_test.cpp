// The key-map choice in its rule order, the labels of its sources, the fitting key geometry and
// the off-grid keys, and off-grid keys lit with their grid key's colour on the whole road.
#include <gtest/gtest.h>

#include "devices_helpers.h"
#include "engine/maps.h"
#include "keynames/keynames.h"
#include "maps/maps.h"
#include "openrgb/sim/sim.h"

namespace glintry::engine {
namespace {

using namespace testing;
namespace sim = openrgb::sim;
using Saved = std::map<std::string, std::vector<std::vector<int64_t>>>;

maps::Board board(std::string_view id) {
  for (auto& b : maps::Boards()) {
    if (b.ID == id) return b;
  }
  ADD_FAILURE() << "no board " << id;
  return {};
}

std::vector<std::string> plainNames(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("LED " + std::to_string(i + 1));
  return out;
}

// What the search would find for an OpenRGB keyboard with these LED names and matrix.
Found openrgbFound(std::string name, std::vector<std::string> leds, openrgb::Grid matrix = {}) {
  openrgb::Controller c;
  c.Type = openrgb::TypeKeyboard;
  c.Name = name;
  c.LEDs = std::move(leds);
  openrgb::Zone z{
      .Name = "Keyboard", .Count = static_cast<int64_t>(c.LEDs.size()), .Matrix = std::move(matrix)};
  c.Zones.push_back(std::move(z));
  return Found{.name = std::move(name),
               .via = engine::Via::OpenRGB,
               .ctl = std::make_shared<const openrgb::Controller>(c)};
}

Found zsaFound(std::string name) {
  return Found{.name = std::move(name), .via = engine::Via::USB, .proto = 6};
}

settings::Equaliser model(std::string m) {
  auto s = defaultEqualiser();
  s.Model = std::move(m);
  return s;
}

TEST(KeyMap, RulesInOrder) {
  const auto q1 = board("keychron-q1");
  ASSERT_GT(q1.LEDs, 0);
  const auto full = sim::Keyboard104("Full Size");
  const openrgb::Grid matrix = {{0, 1, -1}, {2, 3, 4}};
  const Saved saved = {{"Mine", {{3, 2}, {1, 0}}}, {"", {{0}}}};

  const struct {
    const char* name;
    Found f;
    settings::Equaliser s;
    std::string mapName;
    std::string source;
    std::string err;
  } cases[] = {
      {"own map wins over the model", zsaFound("Mine"), model("voyager"), "Mine", "your map for Mine", ""},
      {"own map wins for OpenRGB", openrgbFound("Mine", plainNames(4)), model("planck"), "Mine",
       "your map for Mine", ""},
      {"a map under an empty name is never used", Found{}, defaultEqualiser(), "moonlander",
       "built-in: moonlander, until a keyboard is found", ""},
      {"model for a ZSA board", zsaFound("Moonlander Mark I"), model("planck"), "planck", "built-in: planck",
       ""},
      {"model with nothing found", Found{}, model("voyager"), "voyager", "built-in: voyager", ""},
      {"model without a built-in map", zsaFound("Moonlander"), model("ergodox"), "", "",
       R"(no map for "ergodox" (have [moonlander planck voyager]; or pass -map FILE))"},
      {"model for an OpenRGB keyboard", openrgbFound("Keychron Q1", plainNames(82)), model("moonlander"), "",
       "",
       "the moonlander map is for ZSA boards, numbered as Keymapp numbers them, not Keychron Q1; choose "
       "Detect"},
      {"detected ZSA board", zsaFound("Voyager"), defaultEqualiser(), "voyager", "built-in: voyager", ""},
      {"ZSA board of no known name", zsaFound("Ergodox EZ"), defaultEqualiser(), "moonlander",
       "built-in: moonlander, until a keyboard is found", ""},
      {"QMK board with its LED count", openrgbFound("Keychron Q1", plainNames(static_cast<size_t>(q1.LEDs))),
       defaultEqualiser(), "keychron-q1", "from QMK: Keychron Q1 (Find keys if it's wrong)", ""},
      {"QMK board with another LED count falls to the matrix",
       openrgbFound("Keychron Q1", plainNames(static_cast<size_t>(q1.LEDs) + 1), {{0, 1}, {2, 3}}),
       defaultEqualiser(), "Keychron Q1", "OpenRGB's key matrix", ""},
      {"server's matrix", openrgbFound("Sim", plainNames(5), matrix), defaultEqualiser(), "Sim",
       "OpenRGB's key matrix", ""},
      {"QMK board with another LED count and no matrix falls to key names",
       openrgbFound("Keychron Q1", full.leds), defaultEqualiser(), "Keychron Q1",
       "matched by key names (" + std::to_string(keynames::Match(full.leds).Count) + " keys)", ""},
      {"no matrix and no key names", openrgbFound("Blank Board", plainNames(30)), defaultEqualiser(), "", "",
       "OpenRGB gives Blank Board no key matrix, and its LED names don't match a keyboard layout"},
  };
  for (const auto& c : cases) {
    auto r = detail::KeyMap(saved, c.f, c.s);
    if (!c.err.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.err) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->first.Name, c.mapName) << c.name;
    EXPECT_EQ(r->second, c.source) << c.name;
  }
  // The matrix is the map, cell for cell.
  auto r = detail::KeyMap({}, openrgbFound("Sim", plainNames(5), matrix), defaultEqualiser());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.Cells(), (std::vector<std::vector<int64_t>>{{0, 1, -1}, {2, 3, 4}}));
}

TEST(LEDCount, ByControllerOrBuiltInName) {
  const struct {
    Found f;
    int64_t want;
  } cases[] = {
      {openrgbFound("Planck", plainNames(9)), 9},  // the server's names, whatever the name
      {zsaFound("Planck EZ"), 47},
      {zsaFound("Voyager"), 52},
      {zsaFound("Moonlander Mark I"), 72},
      {zsaFound("Ergodox EZ"), 72},
      {Found{}, 72},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::LEDCount(c.f), c.want) << c.f.name;
}

engine::Layout layoutOf(const layout::Map& m) {
  engine::Layout l{.Name = m.Name, .Rows = m.Rows(), .Cols = m.Columns()};
  for (const auto& row : m.Cells()) {
    for (int64_t v : row) l.LEDs.push_back(v < 0 ? -1 : v);
  }
  return l;
}

TEST(ShapeOf, FitsOnlyAMapThatMatchesCellForCell) {
  auto m = layout::Load(detail::ZSA(), "moonlander");
  ASSERT_TRUE(m);
  const engine::Layout fits = layoutOf(*m);
  auto shape = detail::ShapeOf(fits);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->Rows, fits.Rows);

  // An LED that no grid key of the shape carries, in a cell without a key.
  engine::Layout extra = fits;
  auto hole = std::find(extra.LEDs.begin(), extra.LEDs.end(), -1);
  ASSERT_NE(hole, extra.LEDs.end());
  *hole = 200;
  EXPECT_FALSE(detail::ShapeOf(extra));

  // One row fewer.
  engine::Layout shorter = fits;
  shorter.Rows -= 1;
  shorter.LEDs.resize(static_cast<size_t>(shorter.Rows * shorter.Cols));
  EXPECT_FALSE(detail::ShapeOf(shorter));

  // Two LEDs swapped: a grid key's cell holds another LED.
  engine::Layout swapped = fits;
  auto first = std::find_if(swapped.LEDs.begin(), swapped.LEDs.end(), [](int64_t v) { return v >= 0; });
  auto second = std::find_if(first + 1, swapped.LEDs.end(), [](int64_t v) { return v >= 0; });
  std::iter_swap(first, second);
  EXPECT_FALSE(detail::ShapeOf(swapped));

  // A name without geometry, such as a map of the user's own named after the keyboard.
  engine::Layout mine = fits;
  mine.Name = "Moonlander Mark I";
  EXPECT_FALSE(detail::ShapeOf(mine));
}

qmk::ShapeKey key(double x, double y, int row, int col, int64_t led) {
  return {.X = x, .Y = y, .W = 1, .H = 1, .Row = row, .Col = col, .LED = led};
}

TEST(OffKeys, NearestGridKeyWithTiesGoingDown) {
  engine::Layout l{.Name = "test", .Rows = 5, .Cols = 2};
  l.Shape.emplace();
  l.Shape->Rows = 5;
  l.Shape->Cols = 2;
  l.Shape->Keys = {
      key(0, 3, 3, 0, 0),     // row 3
      key(2, 3, 3, 1, 1),     // row 3, same distance as the key before it from the first off key
      key(0, 5, 4, 0, 2),     // row 4, as far from the first off key as the row-3 key
      key(1, 4, -1, -1, 5),   // off the grid, as far from each of the three keys above
      key(9, 9, -1, -1, -1),  // off the grid without an LED: left out
      key(6, 3, -1, -1, 6),   // nearest is (2,3), row 3
  };
  // The first off key's centre (1.5, 4.5): distance to (0.5, 3.5) is sqrt 2, to (2.5, 3.5) sqrt 2, to
  // (0.5, 5.5) sqrt 2: a three-way tie that the row-4 key wins.
  auto off = detail::OffKeys(l);
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[0], (keysel::Off{.LED = 5, .Row = 4, .Col = 0, .Thumb = true}));
  EXPECT_EQ(off[1], (keysel::Off{.LED = 6, .Row = 3, .Col = 1, .Thumb = false}));

  // Within one row the earlier key stays.
  l.Shape->Keys = {key(0, 0, 0, 0, 0), key(2, 0, 0, 1, 1), key(1, 0, -1, -1, 7)};
  off = detail::OffKeys(l);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0], (keysel::Off{.LED = 7, .Row = 0, .Col = 0, .Thumb = false}));

  // No grid keys, or no shape: nothing.
  l.Shape->Keys = {key(1, 0, -1, -1, 7)};
  EXPECT_TRUE(detail::OffKeys(l).empty());
  l.Shape.reset();
  EXPECT_TRUE(detail::OffKeys(l).empty());
}

TEST(OffKeys, SplitBoardThumbs) {
  auto m = layout::Load(maps::QMK(), "corne");
  ASSERT_TRUE(m);
  engine::Layout l = layoutOf(*m);
  l.Shape = detail::ShapeOf(l);
  ASSERT_TRUE(l.Shape);
  const auto off = detail::OffKeys(l);
  ASSERT_FALSE(off.empty());
  for (const auto& o : off) {
    EXPECT_EQ(std::find(l.LEDs.begin(), l.LEDs.end(), o.LED), l.LEDs.end()) << o.LED << " is on the grid";
    EXPECT_GE(l.LEDs[static_cast<size_t>(o.Row * l.Cols + o.Col)], 0) << "tied to a cell without a key";
    EXPECT_EQ(o.Thumb, o.Row == l.Rows - 1);
  }
}

// A QMK board behind the simulator: recognised by name, labelled "Key names", its geometry and
// off-grid keys in the layout, and each lit off-grid key showing its grid key's colour.
TEST(KeyMap, QMKBoardOnTheRoad) {
  const auto corne = board("corne");
  auto srv = sim::Server::Start({sim::Keyboard("Corne", plainNames(static_cast<size_t>(corne.LEDs)), {})});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*srv)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  ASSERT_TRUE(e.Start());

  auto m = layout::Load(maps::QMK(), "corne");
  ASSERT_TRUE(m);
  const auto steps = e.Steps();
  EXPECT_EQ(steps[1].Detail, Sprintf("Key names · %d × %d", m->Columns(), m->Rows()));
  EXPECT_EQ(e.Devices().Map, steps[1].Detail);
  const auto lay = e.Layout();
  EXPECT_EQ(lay.Name, "corne");
  EXPECT_EQ(lay.Source, "from QMK: Corne (Find keys if it's wrong)");
  ASSERT_TRUE(lay.Shape);
  ASSERT_FALSE(lay.Off.empty());
  const std::string text = json::Write(lay);
  EXPECT_NE(text.find(R"("shape":{)"), std::string::npos);
  EXPECT_NE(text.find(R"("off":[{"led":)"), std::string::npos);
  auto find = e.FindStart();
  ASSERT_TRUE(find);
  EXPECT_EQ(find->Names, plainNames(static_cast<size_t>(corne.LEDs)));
  EXPECT_EQ(find->LEDs, corne.LEDs);
  e.FindStop();

  // The tone lights the bottom rows, where the thumbs sit.
  std::jthread run([&e](std::stop_token st) { e.Run(st); });
  ASSERT_TRUE(eventually([&] { return rec->WithOff().has_value(); })) << "no off-grid key was ever lit";
  const Preview p = *rec->WithOff();
  for (const auto& [led, colour] : p.Off) {
    const auto o =
        std::find_if(lay.Off.begin(), lay.Off.end(), [&](const keysel::Off& x) { return x.LED == led; });
    ASSERT_NE(o, lay.Off.end()) << led;
    EXPECT_EQ(p.Keys[static_cast<size_t>(o->Row * p.Cols + o->Col)], colour) << "off-grid LED " << led;
  }
}

TEST(Layout, WithoutGeometryLeavesShapeAndOffOut) {
  engine::Layout l{.Name = "Sim", .Source = "OpenRGB's key matrix", .Rows = 1, .Cols = 2, .LEDs = {0, 1}};
  EXPECT_EQ(json::Write(l),
            R"({"name":"Sim","source":"OpenRGB's key matrix","rows":1,"cols":2,"leds":[0,1]})");
}

}  // namespace
}  // namespace glintry::engine
