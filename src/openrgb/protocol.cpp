// Building the packets the client sends.
#include "openrgb/protocol.h"

namespace glintry::openrgb {

Bytes encodePacket(uint32_t dev, uint32_t id, std::span<const uint8_t> data) {
  Bytes out;
  out.reserve(kHeaderSize + data.size());
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  putU32(out, dev);
  putU32(out, id);
  putU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes encodeColours(std::span<const rgb::Colour> colours) {
  // Size field (4) and count (2) lead; each LED takes 4 bytes.
  constexpr size_t kLead = 6;
  Bytes out;
  out.reserve(kLead + 4 * colours.size());
  putU32(out, static_cast<uint32_t>(kLead + 4 * colours.size()));
  putU16(out, static_cast<uint16_t>(colours.size()));
  for (const auto& c : colours) {
    out.push_back(c.R);
    out.push_back(c.G);
    out.push_back(c.B);
    out.push_back(0);
  }
  return out;
}

Bytes encodeMode(uint32_t index, std::span<const uint8_t> raw) {
  // Size field (4) and mode index (4) lead.
  constexpr size_t kLead = 8;
  Bytes out;
  out.reserve(kLead + raw.size());
  putU32(out, static_cast<uint32_t>(kLead + raw.size()));
  putU32(out, index);
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

}  // namespace glintry::openrgb
