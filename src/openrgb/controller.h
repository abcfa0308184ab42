// One OpenRGB controller as the server describes it: the controller data block, its decoding,
// and the key grid of its matrix zones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "openrgb/protocol.h"
#include "rgb/colour.h"

namespace glintry::openrgb {

// Rows of LED numbers from the top, -1 for a position without an LED.
using Grid = std::vector<std::vector<int64_t>>;

// The largest key matrix kept: a keyboard has a few hundred keys, so anything past these is not a
// keyboard's and would only cost memory and time. The cells of all of a controller's matrices
// together are held to the same number as one full-size matrix.
inline constexpr uint32_t kMaxMatrixRows = 64;
inline constexpr uint32_t kMaxMatrixColumns = 256;
inline constexpr uint64_t kMaxMatrixCells = uint64_t{kMaxMatrixRows} * kMaxMatrixColumns;

struct Controller;
Result<Controller> ParseController(std::span<const uint8_t> block, uint32_t version);

struct Mode {
  std::string Name;
  uint32_t Flags = 0;
  uint32_t ColourMode = 0;

 private:
  friend Result<Controller> ParseController(std::span<const uint8_t> block, uint32_t version);
  friend class Device;
  // The mode's record exactly as received, sent back to restore the mode.
  Bytes raw_;
};

struct Zone {
  std::string Name;
  int32_t Type = 0;
  // LED number of the zone's first LED: the sum of the counts of the zones before it.
  int64_t Start = 0;
  int64_t Count = 0;
  // Zone-local LED index per key position, -1 where there is none; empty without a matrix, and
  // for a matrix past the limits above.
  Grid Matrix;
  // The matrix's size as the server gave it, kept or not.
  uint32_t Rows = 0;
  uint32_t Columns = 0;
};

struct Controller {
  uint32_t Index = 0;
  int32_t Type = 0;
  std::string Name;
  std::string Vendor;
  std::string Serial;
  std::string Location;
  int32_t ActiveMode = 0;
  std::vector<Mode> Modes;
  std::vector<Zone> Zones;
  std::vector<std::string> LEDs;
  std::vector<rgb::Colour> Colours;

  // The key grid of the largest matrix zone in controller-wide LED numbers; nothing when no zone
  // has a matrix. Cells naming an LED outside the zone or past the controller's LED list are -1.
  // Fails when that zone's matrix was too large to keep.
  Result<std::optional<Grid>> Map() const;
  // The block as received with the serial number's non-zero bytes replaced by 'x'.
  Bytes Raw() const;

 private:
  friend Result<Controller> ParseController(std::span<const uint8_t> block, uint32_t version);
  friend class Client;
  Bytes raw_;
  // Offsets within raw_ of the serial number's text.
  std::pair<size_t, size_t> serial_{0, 0};
};

// Decodes a controller data block read under protocol `version` (0 or 1). The block is untrusted:
// every count is checked against the bytes that are really there before anything is allocated.
Result<Controller> ParseController(std::span<const uint8_t> block, uint32_t version);

// Position in `list` of the entry that is the same device as `ctl`, -1 for none.
int same(const std::vector<Controller>& list, const Controller& ctl);

}  // namespace glintry::openrgb
