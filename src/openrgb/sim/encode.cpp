// The server side of the controller data block.
#include <algorithm>

#include "openrgb/sim/sim.h"

namespace glintry::openrgb::sim {
namespace {

// Turns a simulated device into the byte block a client decodes, in one forward pass: device
// texts, modes, zones with their matrices, LEDs, then colours. Numbers are little-endian, and
// texts and lists carry a 16-bit length or count in front. The total size is known only at the end
// and is then written over the placeholder at the start.
void putText(Bytes& out, const std::string& s) {
  // Servers send their texts with a closing NUL.
  putU16(out, static_cast<uint16_t>(s.size() + 1));
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

void putColour(Bytes& out, rgb::Colour c) {
  out.push_back(c.R);
  out.push_back(c.G);
  out.push_back(c.B);
  out.push_back(0);
}

}  // namespace

Bytes Encode(const DeviceSpec& d, uint32_t version) {
  Bytes out;
  putU32(out, 0);  // the size, filled in at the end
  putU32(out, static_cast<uint32_t>(d.type));
  putText(out, d.name);
  // Version 0 has no vendor field; a reader of that version would take it for the description.
  if (version >= 1) putText(out, d.vendor);
  putText(out, d.description);
  putText(out, d.version);
  putText(out, d.serial);
  putText(out, d.location);
  putU16(out, static_cast<uint16_t>(d.modes.size()));
  putU32(out, static_cast<uint32_t>(d.activeMode));
  for (const auto& m : d.modes) {
    putText(out, m.name);
    putU32(out, static_cast<uint32_t>(m.value));
    putU32(out, m.flags);
    for (uint32_t v :
         {m.speedMin, m.speedMax, m.coloursMin, m.coloursMax, m.speed, m.direction, m.colourMode}) {
      putU32(out, v);
    }
    putU16(out, static_cast<uint16_t>(m.colours.size()));
    for (auto c : m.colours) putColour(out, c);
  }
  putU16(out, static_cast<uint16_t>(d.zones.size()));
  for (const auto& z : d.zones) {
    putText(out, z.name);
    putU32(out, static_cast<uint32_t>(z.type));
    putU32(out, z.count);  // minimum
    putU32(out, z.count);  // maximum
    putU32(out, z.count);
    if (z.matrix.empty()) {
      // A zero length stands alone, without row and column counts.
      putU16(out, 0);
      continue;
    }
    size_t width = 0;
    // Rows may differ in length; the longest sets the width and shorter ones are filled up with
    // noLED.
    for (const auto& row : z.matrix) width = std::max(width, row.size());
    // Two 32-bit sizes, then 4 bytes per cell: 6 rows of 21 columns give 8 + 504 = 512.
    size_t length = 8 + 4 * z.matrix.size() * width;
    // The field has 16 bits, so a larger length is capped at 65535, while the row and column
    // counts that follow are written in full.
    putU16(out, static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF)));
    putU32(out, static_cast<uint32_t>(z.matrix.size()));
    putU32(out, static_cast<uint32_t>(width));
    for (const auto& row : z.matrix) {
      for (size_t x = 0; x < width; ++x) {
        int64_t v = x < row.size() ? row[x] : -1;
        putU32(out, v < 0 ? noLED : static_cast<uint32_t>(v));
      }
    }
  }
  putU16(out, static_cast<uint16_t>(d.leds.size()));
  for (size_t i = 0; i < d.leds.size(); ++i) {
    putText(out, d.leds[i]);
    putU32(out, static_cast<uint32_t>(i));
  }
  putU16(out, static_cast<uint16_t>(d.colours.size()));
  for (auto c : d.colours) putColour(out, c);
  // The size counts its own four bytes too.
  uint32_t size = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace glintry::openrgb::sim
