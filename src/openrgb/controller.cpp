// Decoding of the controller data block, the key grid of a controller, and device matching.
#include "openrgb/controller.h"

#include <algorithm>

#include "base/format.h"

namespace glintry::openrgb {
namespace {

// Reads the block's fields in order. The first read that runs past the end records the error;
// from then on every read yields zero or empty and nothing moves.
class reader {
 public:
  explicit reader(std::span<const uint8_t> b) : b_(b) {}

  size_t offset() const { return off_; }
  size_t left() const { return b_.size() - off_; }
  bool failed() const { return failed_; }

  uint16_t u16() { return take(2) ? getU16(b_.data() + off_ - 2) : 0; }
  uint32_t u32() { return take(4) ? getU32(b_.data() + off_ - 4) : 0; }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  void skip(size_t n) { take(n); }
  std::span<const uint8_t> bytes(size_t n) {
    return take(n) ? b_.subspan(off_ - n, n) : std::span<const uint8_t>{};
  }
  // A text: a 16-bit byte count and the bytes, trailing NULs cut.
  std::string str() {
    uint16_t n = u16();
    auto b = bytes(n);
    std::string s(b.begin(), b.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

 private:
  bool take(size_t n) {
    if (failed_) return false;
    if (n > left()) {
      failed_ = true;
      return false;
    }
    off_ += n;
    return true;
  }

  std::span<const uint8_t> b_;
  size_t off_ = 0;
  bool failed_ = false;
};

Error endsEarly() { return Errorf("controller data ends early"); }

// Bytes of the five speed and colour limits a mode record carries that the client skips.
constexpr size_t kModeLimits = 20;
constexpr size_t kColourSize = 4;

}  // namespace

Result<Controller> ParseController(std::span<const uint8_t> block, uint32_t version) {
  if (version > protocolVersion) return Fail(Errorf("protocol version %d not supported", version));
  reader r(block);
  uint32_t size = r.u32();
  if (!r.failed() && size != block.size()) {
    return Fail(Errorf("controller data says %d bytes, got %d", size, block.size()));
  }
  Controller c;
  c.Type = r.i32();
  c.Name = r.str();
  if (version == 1) c.Vendor = r.str();
  r.str();  // description
  r.str();  // version
  {
    uint16_t n = r.u16();
    size_t from = r.offset();
    auto b = r.bytes(n);
    std::string s(b.begin(), b.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    c.Serial = std::move(s);
    c.serial_ = {from, r.offset()};
  }
  c.Location = r.str();
  uint16_t modes = r.u16();
  c.ActiveMode = r.i32();
  for (uint16_t i = 0; i < modes && !r.failed(); ++i) {
    size_t from = r.offset();
    Mode m;
    m.Name = r.str();
    r.i32();  // value
    m.Flags = r.u32();
    r.skip(kModeLimits);
    r.u32();  // direction
    m.ColourMode = r.u32();
    uint16_t colours = r.u16();
    r.skip(size_t{colours} * kColourSize);
    if (r.failed()) return Fail(endsEarly());
    m.raw_.assign(block.begin() + static_cast<ptrdiff_t>(from),
                  block.begin() + static_cast<ptrdiff_t>(r.offset()));
    c.Modes.push_back(std::move(m));
  }
  uint16_t zones = r.u16();
  int64_t start = 0;
  uint64_t kept = 0;  // matrix cells kept so far
  for (uint16_t i = 0; i < zones && !r.failed(); ++i) {
    Zone z;
    z.Name = r.str();
    z.Type = r.i32();
    r.u32();  // LEDs minimum
    r.u32();  // LEDs maximum
    z.Count = r.u32();
    z.Start = start;
    start += z.Count;
    uint16_t matrixLength = r.u16();
    if (matrixLength != 0) {
      uint64_t height = r.u32();
      uint64_t width = r.u32();
      // Two 32-bit factors cannot overflow 64 bits; the cells must fit in what is left.
      const uint64_t cells = height * width;
      if (!r.failed() && r.left() / 4 < cells) {
        return Fail(Errorf("zone %q: %dx%d matrix runs past the data", z.Name, height, width));
      }
      z.Rows = static_cast<uint32_t>(height);
      z.Columns = static_cast<uint32_t>(width);
      // A matrix without rows or without columns is no matrix at all; one past the limits is
      // passed over, and Map says so if it is the one asked for.
      const bool keep =
          height <= kMaxMatrixRows && width <= kMaxMatrixColumns && kept + cells <= kMaxMatrixCells;
      if (cells != 0 && keep) {
        kept += cells;
        z.Matrix.reserve(height);
        for (uint64_t y = 0; y < height; ++y) {
          std::vector<int64_t> row;
          row.reserve(width);
          for (uint64_t x = 0; x < width; ++x) {
            uint32_t v = r.u32();
            row.push_back(v == noLED ? -1 : static_cast<int64_t>(v));
          }
          z.Matrix.push_back(std::move(row));
        }
      } else {
        r.skip(cells * 4);
      }
    }
    c.Zones.push_back(std::move(z));
  }
  uint16_t leds = r.u16();
  for (uint16_t i = 0; i < leds && !r.failed(); ++i) {
    std::string name = r.str();
    r.u32();  // value
    if (!r.failed()) c.LEDs.push_back(std::move(name));
  }
  uint16_t colours = r.u16();
  for (uint16_t i = 0; i < colours && !r.failed(); ++i) {
    auto b = r.bytes(kColourSize);
    if (!r.failed()) c.Colours.push_back(rgb::Colour{b[0], b[1], b[2]});
  }
  if (r.failed()) return Fail(endsEarly());
  if (colours != leds) return Fail(Errorf("%d colours for %d LEDs", colours, leds));
  return c;
}

Result<std::optional<Grid>> Controller::Map() const {
  const Zone* best = nullptr;
  for (const Zone& z : Zones) {
    if (z.Matrix.empty() && (z.Rows == 0 || z.Columns == 0)) continue;
    if (best == nullptr || z.Count > best->Count) best = &z;
  }
  if (best == nullptr) return std::nullopt;
  if (best->Matrix.empty()) {
    if (best->Rows > kMaxMatrixRows || best->Columns > kMaxMatrixColumns) {
      return Fail(
          Errorf("OpenRGB gives %s a key matrix of %d rows and %d columns; a keyboard has at most %d "
                 "rows of %d keys",
                 Name, best->Rows, best->Columns, kMaxMatrixRows, kMaxMatrixColumns));
    }
    return Fail(Errorf("OpenRGB gives %s key matrices of more than %d cells in all; a keyboard has fewer",
                       Name, kMaxMatrixCells));
  }
  // Zone counts come from the server and need not add up to the LED list: a cell past the list
  // would make every frame fail, so it counts as no key.
  const auto total = static_cast<int64_t>(LEDs.size());
  Grid grid;
  grid.reserve(best->Matrix.size());
  for (const auto& row : best->Matrix) {
    std::vector<int64_t> out;
    out.reserve(row.size());
    for (int64_t v : row) {
      int64_t led = best->Start + v;
      out.push_back(v >= 0 && v < best->Count && led < total ? led : -1);
    }
    grid.push_back(std::move(out));
  }
  return grid;
}

Bytes Controller::Raw() const {
  Bytes out = raw_;
  auto [from, to] = serial_;
  to = std::min(to, out.size());
  for (size_t i = from; i < to; ++i) {
    if (out[i] != 0) out[i] = 'x';
  }
  return out;
}

int same(const std::vector<Controller>& list, const Controller& ctl) {
  auto looksAlike = [&](const Controller& c) {
    return c.Name == ctl.Name && c.LEDs.size() == ctl.LEDs.size();
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& c = list[i];
    if (looksAlike(c) && c.Serial == ctl.Serial && c.Location == ctl.Location) return static_cast<int>(i);
  }
  if (!ctl.Serial.empty()) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (looksAlike(list[i]) && list[i].Serial == ctl.Serial) return static_cast<int>(i);
    }
  }
  int found = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!looksAlike(list[i])) continue;
    if (found >= 0) return -1;  // two devices that look alike are not told apart
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace glintry::openrgb
