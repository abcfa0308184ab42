// Building the packets the client sends. Buffers are sized once and filled in place.
#include "openrgb/protocol.h"

#include <algorithm>
#include <cstring>

namespace glintry::openrgb {

Bytes encodePacket(uint32_t dev, uint32_t id, std::span<const uint8_t> data) {
  Bytes out(kHeaderSize + data.size());
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  setU32(out.data() + 4, dev);
  setU32(out.data() + 8, id);
  setU32(out.data() + 12, static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(out.data() + kHeaderSize, data.data(), data.size());
  return out;
}

Bytes encodeColours(std::span<const rgb::Colour> colours) {
  // Size field (4) and count (2) lead; each LED takes 4 bytes.
  constexpr size_t kLead = 6;
  Bytes out(kLead + 4 * colours.size());
  setU32(out.data(), static_cast<uint32_t>(out.size()));
  out[4] = static_cast<uint8_t>(colours.size());
  out[5] = static_cast<uint8_t>(colours.size() >> 8);
  uint8_t* p = out.data() + kLead;
  for (const auto& c : colours) {
    p[0] = c.R;
    p[1] = c.G;
    p[2] = c.B;
    p[3] = 0;
    p += 4;
  }
  return out;
}

Bytes encodeMode(uint32_t index, std::span<const uint8_t> raw) {
  // Size field (4) and mode index (4) lead.
  constexpr size_t kLead = 8;
  Bytes out(kLead + raw.size());
  setU32(out.data(), static_cast<uint32_t>(out.size()));
  setU32(out.data() + 4, index);
  if (!raw.empty()) std::memcpy(out.data() + kLead, raw.data(), raw.size());
  return out;
}

}  // namespace glintry::openrgb
