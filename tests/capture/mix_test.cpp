// Choosing an input by name and mixing stereo to mono.
#include <gtest/gtest.h>

#include "capture/source.h"

namespace glintry::capture {
namespace {

TEST(CaptureFindDevice, FirstInputWhoseDescriptionOrNameContainsTheText) {
  const std::vector<DeviceInfo> devices = {
      {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"},
      {"loop.monitor", "Monitor of BlackHole 2ch"},
      {"loop16.monitor", "Monitor of BlackHole 16ch"},
      {"bluez_source.AA_BB", "Kopfhörer ÄÖÜ"},
  };
  struct Case {
    const char* want;
    std::optional<size_t> index;
  };
  const Case cases[] = {
      {"blackhole", 1},        // the first of two matches, in the server's order
      {"BLACKHOLE 16", 2},     // case is ignored
      {"analog-stereo", 0},    // the server's own name matches too
      {"loop16", 2},           //
      {"kopfhörer äöü", 3},    // lower-casing is Unicode's
      {"", 0},                 // every name contains the empty text
      {"usb microphone", {}},  //
      {"blackhole  2ch", {}},  // no trimming or folding of white space
  };
  for (const auto& c : cases) EXPECT_EQ(FindDevice(devices, c.want), c.index) << c.want;
  EXPECT_EQ(FindDevice({}, "blackhole"), std::nullopt);
}

TEST(CaptureMixToMono, AveragesLeftAndRight) {
  struct Case {
    std::vector<float> stereo;
    std::vector<float> mono;
  };
  const Case cases[] = {
      {{0.5f, -0.5f}, {0.0f}},
      {{1.0f, 0.0f}, {0.5f}},
      {{1.0f, 1.0f, -1.0f, -1.0f, 0.25f, 0.75f}, {1.0f, -1.0f, 0.5f}},
      {{}, {}},
      {{0.5f, 0.5f, 0.9f}, {0.5f}},  // half a frame is left out
  };
  for (const auto& c : cases) {
    std::vector<float> mono = {7, 7, 7, 7, 7};  // what the last delivery left
    MixToMono(c.stereo, mono);
    EXPECT_EQ(mono, c.mono);
  }
}

TEST(CaptureMixToMono, ReusesItsMemory) {
  std::vector<float> mono;
  mono.reserve(kMonoCapacity);
  const float* data = mono.data();
  std::vector<float> stereo(2 * kMonoCapacity, 0.25f);
  MixToMono(stereo, mono);
  EXPECT_EQ(mono.size(), kMonoCapacity);
  EXPECT_EQ(mono.data(), data);
  stereo.resize(4 * kMonoCapacity, 0.5f);  // a larger delivery grows the list
  MixToMono(stereo, mono);
  EXPECT_EQ(mono.size(), 2 * kMonoCapacity);
  EXPECT_EQ(mono.back(), 0.5f);
}

}  // namespace
}  // namespace glintry::capture
