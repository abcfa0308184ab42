// The backend-free parts of capture: choosing an input by name and mixing stereo to mono.
#include "base/unicode.h"
#include "capture/source.h"

namespace glintry::capture {

std::optional<size_t> FindDevice(std::span<const DeviceInfo> devices, std::string_view want) {
  const std::string needle = text::ToLower(want);
  for (size_t i = 0; i < devices.size(); ++i) {
    if (text::ToLower(devices[i].description).find(needle) != std::string::npos ||
        text::ToLower(devices[i].name).find(needle) != std::string::npos) {
      return i;
    }
  }
  return std::nullopt;
}

void MixToMono(std::span<const float> interleaved, std::vector<float>& mono) {
  mono.clear();
  for (size_t i = 0; i + 1 < interleaved.size(); i += kChannels) {
    mono.push_back((interleaved[i] + interleaved[i + 1]) * 0.5f);
  }
}

}  // namespace glintry::capture
