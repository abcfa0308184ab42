// Decoding of controller data blocks, the key grid and device matching.
#include "openrgb/controller.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "openrgb/sim/sim.h"

namespace glintry::openrgb {
namespace {

using sim::DeviceSpec;
using sim::Encode;

// Writes the block's whole length, these four bytes included, into its front with the lowest byte
// first: 300 bytes give 2C 01 00 00. The block must already hold four bytes.
void setSize(Bytes& b) {
  uint32_t n = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

// The length comes first as 16 bits and no closing NUL is added, so a text must stay below 65,536
// bytes.
void putText(Bytes& b, std::string_view s) {
  putU16(b, static_cast<uint16_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// A block whose zones, LEDs and colours are given as raw bytes after the device's modes.
Bytes withTail(const Bytes& tail) {
  // Without LEDs and zones the encoded block ends in three empty 16-bit lists, which are the six
  // bytes cut off below.
  DeviceSpec d = sim::Keyboard("Tail", {}, {});
  d.zones.clear();
  Bytes b = Encode(d, 1);
  b.erase(b.end() - 6, b.end());  // zone, LED and colour counts, all 0
  b.insert(b.end(), tail.begin(), tail.end());
  // Without this the parser would refuse the block for its size and never reach the tail under
  // test.
  setSize(b);
  return b;
}

// A zone record with a matrix of the given size, cells taken from `cells` (row by row).
void putZone(Bytes& b, std::string_view name, uint32_t count, uint32_t height, uint32_t width,
             const std::vector<uint32_t>& cells) {
  putText(b, name);
  putU32(b, 2);
  putU32(b, count);
  putU32(b, count);
  putU32(b, count);
  // The length is written as 8, the size of height and width alone, even when cells follow. The
  // tests therefore depend on the two sizes and not on this field.
  putU16(b, height == 0 && width == 0 && cells.empty() ? 0 : 8);
  if (height == 0 && width == 0 && cells.empty()) return;
  putU32(b, height);
  putU32(b, width);
  for (uint32_t c : cells) putU32(b, c);
}

// Writes as many colours as LEDs, because the parser refuses a block in which the two counts
// differ.
void putLEDs(Bytes& b, int n) {
  putU16(b, static_cast<uint16_t>(n));
  for (int i = 0; i < n; ++i) {
    putText(b, "LED");
    putU32(b, 0);
  }
  putU16(b, static_cast<uint16_t>(n));
  // With the lowest byte first this comes out as 01 02 03 00.
  for (int i = 0; i < n; ++i) putU32(b, 0x00030201);
}

TEST(ParseController, ReadsBothProtocolVersions) {
  DeviceSpec d = sim::Keyboard104("Sim Board\0\0");
  // The explicit length keeps the two NULs after the nine characters, which a plain literal would
  // lose.
  d.name = std::string("Sim Board\0\0", 11);  // trailing NULs are cut
  d.serial = "S-1";
  d.location = "usb:1";
  d.colours[5] = rgb::Colour{1, 2, 3};
  // Version 0 has no vendor field, so everything after it sits earlier in the block; all the other
  // values must still come out the same.
  for (uint32_t version : {0u, 1u}) {
    SCOPED_TRACE(version);
    auto c = ParseController(Encode(d, version), version);
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(c->Type, TypeKeyboard);
    EXPECT_EQ(c->Name, "Sim Board");
    EXPECT_EQ(c->Vendor, version == 1 ? "glintry" : "");
    EXPECT_EQ(c->Serial, "S-1");
    EXPECT_EQ(c->Location, "usb:1");
    EXPECT_EQ(c->ActiveMode, sim::kModeStatic);
    ASSERT_EQ(c->Modes.size(), 3u);
    EXPECT_EQ(c->Modes[0].Name, "Direct");
    EXPECT_EQ(c->Modes[0].Flags, flagPerLED);
    EXPECT_EQ(c->Modes[0].ColourMode, colourPerLED);
    EXPECT_EQ(c->Modes[2].Name, "Rainbow Wave");
    ASSERT_EQ(c->Zones.size(), 1u);
    EXPECT_EQ(c->Zones[0].Name, "Keyboard");
    EXPECT_EQ(c->Zones[0].Count, 104);
    ASSERT_EQ(c->Zones[0].Matrix.size(), 6u);
    EXPECT_EQ(c->Zones[0].Matrix[0][0], 0);
    // There is no key right of Escape, and such a gap is read as -1.
    EXPECT_EQ(c->Zones[0].Matrix[0][1], -1);
    ASSERT_EQ(c->LEDs.size(), 104u);
    EXPECT_EQ(c->LEDs[0], "Key: Escape");
    EXPECT_EQ(c->LEDs[103], "Key: Number Pad .");
    ASSERT_EQ(c->Colours.size(), 104u);
    EXPECT_EQ(c->Colours[5], (rgb::Colour{1, 2, 3}));
  }
}

TEST(ParseController, RefusesBadBlocks) {
  DeviceSpec d = sim::Keyboard104("K");
  Bytes v0 = Encode(d, 0);
  Bytes v1 = Encode(d, 1);
  // One byte is added but the size at the front is left as it was, so the two disagree.
  Bytes longer = v1;
  longer.push_back(0);

  // A protocol-0 block read as version 1 shifts every later field and fails or misreads
  auto misread = ParseController(v0, 1);
  // (the description lands in the vendor, the version in the description, and so on).
  EXPECT_TRUE(!misread || misread->Vendor == "Simulated keyboard");

  struct Case {
    const char* name;
    Bytes block;
    uint32_t version;
    std::string want;
  };
  // No zones, two LEDs and a single colour: each list is well formed, and only comparing their
  // counts shows the fault.
  Bytes colours = withTail([] {
    Bytes b;
    putU16(b, 0);
    putU16(b, 2);
    for (int i = 0; i < 2; ++i) {
      putText(b, "L");
      putU32(b, 0);
    }
    putU16(b, 1);
    putU32(b, 0);
    return b;
  }());
  // In 32 bits this product of rows and columns wraps round to 1, so a careless size check would
  // let the matrix through. The parser must refuse it before reserving room for the cells.
  Bytes huge = withTail([] {
    Bytes b;
    putU16(b, 1);
    putZone(b, "Keys", 4, 0xFFFFFFFF, 0xFFFFFFFF, {});
    putLEDs(b, 0);
    return b;
  }());
  Bytes past = withTail([] {
    Bytes b;
    putU16(b, 1);
    putZone(b, "Keys", 4, 2, 3, {0, 1, 2, 3, 4});  // one cell short
    return b;
  }());
  // The two size cases keep the old size at the front while a byte is missing or extra. Three
  // bytes cannot even hold the size field.
  const Case cases[] = {
      {"version 2", v1, 2, "protocol version 2 not supported"},
      {"size too small", Bytes(v1.begin(), v1.end() - 1), 1,
       "controller data says " + std::to_string(v1.size()) + " bytes, got " + std::to_string(v1.size() - 1)},
      {"size too large", longer, 1,
       "controller data says " + std::to_string(v1.size()) + " bytes, got " + std::to_string(v1.size() + 1)},
      {"empty", {}, 1, "controller data ends early"},
      {"three bytes", {1, 2, 3}, 0, "controller data ends early"},
      {"colour count", colours, 1, "1 colours for 2 LEDs"},
      {"huge matrix", huge, 1, "zone \"Keys\": 4294967295x4294967295 matrix runs past the data"},
      {"matrix past the end", past, 1, "zone \"Keys\": 2x3 matrix runs past the data"},
  };
  for (const auto& c : cases) {
    auto r = ParseController(c.block, c.version);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }
}

TEST(ParseController, EveryShortenedBlockFails) {
  Bytes full = Encode(sim::Keyboard104("K"), 1);
  // Starts at 4 because setSize needs that much room. The size is corrected for each cut, so the
  // check of the total passes and the reading of the fields has to notice the end by itself.
  for (size_t n = 4; n < full.size(); ++n) {
    Bytes b(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
    setSize(b);
    auto r = ParseController(b, 1);
    ASSERT_FALSE(r) << n;
    const std::string& m = r.error().Message();
    // A cut among the matrix cells is reported by the matrix check, and one elsewhere by the field
    // that ran out.
    EXPECT_TRUE(m == "controller data ends early" || m.find("matrix runs past the data") != std::string::npos)
        << n << ": " << m;
  }
}

TEST(ParseController, TextsLoseTrailingNULs) {
  DeviceSpec d = sim::Keyboard("x", {std::string("A\0\0", 3), std::string("\0\0", 2)}, {});
  d.vendor = std::string("V\0", 2);
  auto c = ParseController(Encode(d, 1), 1);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Vendor, "V");
  // A name made of NULs alone becomes empty but keeps its place, or the LEDs after it would get
  // wrong numbers.
  EXPECT_EQ(c->LEDs, (std::vector<std::string>{"A", ""}));
}

TEST(ParseController, EmptyMatrices) {
  struct Case {
    const char* name;
    uint32_t height, width;
    std::vector<uint32_t> cells;
  };
  const Case cases[] = {
      {"no matrix", 0, 0, {}},
      {"no rows", 0, 5, {}},
      {"no columns", 3, 0, {}},
  };
  for (const auto& c : cases) {
    Bytes tail;
    putU16(tail, 1);
    if (c.height == 0 && c.width == 0) {
      putZone(tail, "Z", 2, 0, 0, {});
    } else {
      putText(tail, "Z");
      putU32(tail, 2);
      putU32(tail, 2);
      putU32(tail, 2);
      putU32(tail, 2);
      putU16(tail, 8);
      putU32(tail, c.height);
      putU32(tail, c.width);
    }
    putLEDs(tail, 2);
    auto ctl = ParseController(withTail(tail), 1);
    ASSERT_TRUE(ctl) << c.name << ": " << ctl.error().Message();
    ASSERT_EQ(ctl->Zones.size(), 1u);
    EXPECT_TRUE(ctl->Zones[0].Matrix.empty()) << c.name;
    auto grid = ctl->Map();
    // Two separate checks: Map itself succeeds, and what it returns holds no grid. A device
    // without a matrix is therefore not an error.
    ASSERT_TRUE(grid) << c.name << ": " << grid.error().Message();
    EXPECT_FALSE(*grid) << c.name;
  }
}

// Cells count from the start of their zone, and Map adds that start. "Keys" begins at LED 2, so
// its cells 0 and 2 become 2 and 4, and cell 3 lies beyond its three LEDs and becomes -1.
TEST(ControllerMap, LargestZoneInControllerNumbers) {
  Bytes tail;
  putU16(tail, 3);
  putZone(tail, "Logo", 2, 1, 2, {0, 1});            // LEDs 0-1
  putZone(tail, "Keys", 3, 2, 2, {0, noLED, 2, 3});  // LEDs 2-4; 3 is beyond the zone
  putZone(tail, "Keys 2", 3, 1, 3, {2, 1, 0});       // LEDs 5-7, same count: the first wins
  putLEDs(tail, 8);
  auto c = ParseController(withTail(tail), 1);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Zones[2].Start, 5);
  // The parser keeps the cell 3 as it was sent; dropping it is left to Map.
  EXPECT_EQ(c->Zones[1].Matrix, (Grid{{0, -1}, {2, 3}}));
  auto grid = c->Map();
  ASSERT_TRUE(grid) << grid.error().Message();
  ASSERT_TRUE(*grid);
  EXPECT_EQ(**grid, (Grid{{2, -1}, {4, -1}}));
}

TEST(ControllerMap, SecondZoneAndCellsPastTheLEDList) {
  Bytes tail;
  putU16(tail, 2);
  putZone(tail, "Logo", 1, 0, 0, {});
  // The zone claims 6 LEDs but the controller lists only 4: cells for LEDs 4 and 5 are no keys.
  putZone(tail, "Keys", 6, 2, 3, {0, 1, 2, 3, 4, noLED});
  putLEDs(tail, 4);
  auto c = ParseController(withTail(tail), 1);
  ASSERT_TRUE(c) << c.error().Message();
  auto grid = c->Map();
  ASSERT_TRUE(grid) << grid.error().Message();
  ASSERT_TRUE(*grid);
  // "Logo" takes LED 0, so cells 0 to 2 become 1 to 3. Cell 3 would be LED 4, past the four
  // listed, and turns into -1.
  EXPECT_EQ(**grid, (Grid{{1, 2, 3}, {-1, -1, -1}}));
}

// Matrices past a keyboard's size are passed over while parsing and refused by Map when asked for.
TEST(ControllerMap, MatrixLimits) {
  struct Zone {
    uint32_t count, height, width;
  };
  struct Case {
    const char* name;
    std::vector<Zone> zones;
    size_t rows;      // of the grid when Map succeeds
    std::string err;  // of Map
  };
  const std::string tooBig =
      "OpenRGB gives Tail a key matrix of %d rows and %d columns; a keyboard has at most 64 "
      "rows of 256 keys";
  // 64 rows of 256 are 16,384 cells, exactly the total allowed. In the last case the extra 1x1
  // matrix makes 16,385, and Map fails although the zone it would choose is tiny. The 2000x2000
  // matrix does no harm, because the zone with three LEDs is chosen and cells passed over do not
  // count.
  const Case cases[] = {
      {"largest kept", {{3, 64, 256}}, 64, ""},
      {"one row too many", {{3, 65, 1}}, 0, Sprintf(tooBig, 65, 1)},
      {"one column too many", {{3, 1, 257}}, 0, Sprintf(tooBig, 1, 257)},
      {"four million rows", {{3, 4'000'000, 1}}, 0, Sprintf(tooBig, 4'000'000, 1)},
      {"a huge zone not asked for", {{2, 2000, 2000}, {3, 6, 21}}, 6, ""},
      {"cells in all",
       {{2, 64, 256}, {3, 1, 1}},
       0,
       "OpenRGB gives Tail key matrices of more than 16384 cells in all; a keyboard has fewer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes tail;
    putU16(tail, static_cast<uint16_t>(c.zones.size()));
    for (const auto& z : c.zones) {
      // Widened before multiplying, so that the product is not computed in 32 bits.
      std::vector<uint32_t> cells(uint64_t{z.height} * z.width, 0);
      putZone(tail, "Z", z.count, z.height, z.width, cells);
    }
    putLEDs(tail, 5);
    Bytes block = withTail(tail);
    // Four million cells of four bytes are 16,000,000 bytes, so even the biggest case could arrive
    // in a real packet.
    ASSERT_LE(block.size(), maxPacket);
    auto ctl = ParseController(block, 1);
    ASSERT_TRUE(ctl) << ctl.error().Message();
    for (size_t i = 0; i < c.zones.size(); ++i) {
      // The sizes are kept as the device claimed them even when the cells are not, because Map
      // needs them for its error.
      EXPECT_EQ(ctl->Zones[i].Rows, c.zones[i].height);
      EXPECT_EQ(ctl->Zones[i].Columns, c.zones[i].width);
      EXPECT_LE(ctl->Zones[i].Matrix.size(), kMaxMatrixRows);
    }
    auto grid = ctl->Map();
    if (!c.err.empty()) {
      ASSERT_FALSE(grid);
      EXPECT_EQ(grid.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(grid) << grid.error().Message();
    ASSERT_TRUE(*grid);
    EXPECT_EQ((*grid)->size(), c.rows);
  }
}

TEST(Same, ThreePasses) {
  auto ctl = [](std::string name, size_t leds, std::string serial, std::string location) {
    Controller c;
    c.Name = std::move(name);
    c.LEDs.assign(leds, "k");
    c.Serial = std::move(serial);
    c.Location = std::move(location);
    return c;
  };
  Controller me = ctl("K", 3, "S", "L");
  Controller noSerial = ctl("K", 3, "", "L");
  struct Case {
    const char* name;
    std::vector<Controller> list;
    Controller want;
    int at;
  };
  // The first case has the right serial at 1 and a full match at 2, and the full match wins
  // although it comes later. Next come name, LED count and serial, whatever the location. Last,
  // name and count are enough if a single device has them; two look-alikes give -1, since picking
  // one would be a guess.
  const Case cases[] = {
      {"all four", {ctl("M", 3, "S", "L"), ctl("K", 3, "S", "X"), ctl("K", 3, "S", "L")}, me, 2},
      {"serial", {ctl("K", 3, "T", "L"), ctl("K", 3, "S", "X")}, me, 1},
      {"name and count", {ctl("K", 4, "", ""), ctl("K", 3, "T", "X")}, me, 1},
      {"look-alikes", {ctl("K", 3, "T", "X"), ctl("K", 3, "U", "Y")}, me, -1},
      {"empty serial skips pass 2", {ctl("K", 3, "", "X"), ctl("K", 3, "", "Y")}, noSerial, -1},
      {"none", {ctl("K", 2, "S", "L")}, me, -1},
      {"empty list", {}, me, -1},
  };
  // An empty serial must not match another empty one, or the look-alikes without serials would
  // give 0 here instead of -1.
  for (const auto& c : cases) EXPECT_EQ(same(c.list, c.want), c.at) << c.name;
}

}  // namespace
}  // namespace glintry::openrgb
