// The OpenRGB SDK wire format: packet framing, packet ids, limits and the little-endian helpers
// shared by the client and the loopback simulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rgb/colour.h"

namespace glintry::openrgb {

using Bytes = std::vector<uint8_t>;

inline constexpr std::array<uint8_t, 4> kMagic = {'O', 'R', 'G', 'B'};
inline constexpr size_t kHeaderSize = 16;

// Packet ids.
inline constexpr uint32_t requestControllerCount = 0;
inline constexpr uint32_t requestControllerData = 1;
inline constexpr uint32_t requestProtocolVersion = 40;
inline constexpr uint32_t setClientName = 50;
inline constexpr uint32_t deviceListUpdated = 100;
inline constexpr uint32_t updateLEDs = 1050;
inline constexpr uint32_t setCustomMode = 1100;
inline constexpr uint32_t updateMode = 1101;

// The newest protocol version this client speaks.
inline constexpr uint32_t protocolVersion = 1;
// Largest data length the reader accepts (itself included).
inline constexpr uint32_t maxPacket = 16 * 1024 * 1024;
// Largest controller count accepted (itself included).
inline constexpr uint32_t maxDevices = 1024;
// Answers that may wait between the reader and a request; more are dropped.
inline constexpr size_t kReplyQueue = 8;

// The name this client gives itself, sent with its NUL byte.
inline constexpr char kClientName[] = "glintry";

// A mode flag: the mode takes a colour per LED.
inline constexpr uint32_t flagPerLED = 0x20;
// A mode's colour mode: it shows the per-LED colours.
inline constexpr uint32_t colourPerLED = 1;
// A matrix cell without an LED.
inline constexpr uint32_t noLED = 0xFFFFFFFF;

// Device types that Open looks for when no name is given.
inline constexpr int32_t TypeKeyboard = 5;
inline constexpr int32_t TypeKeypad = 18;

inline void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void setU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A whole packet: the 16-byte header and the data.
Bytes encodePacket(uint32_t dev, uint32_t id, std::span<const uint8_t> data);
// Data of updateLEDs: size (6 + 4n), n, then red, green, blue and 0 per LED.
Bytes encodeColours(std::span<const rgb::Colour> colours);
// Data of updateMode: size (8 + record length), mode index, the mode record as the server sent it.
Bytes encodeMode(uint32_t index, std::span<const uint8_t> raw);

}  // namespace glintry::openrgb
