// The keyboard search over the real links (a ZSA board on USB first, then an OpenRGB SDK server),
// the engine's keyboards made of the opened devices, and the default audio capture.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/records.h"
#include "openrgb/device.h"
#include "settings/settings.h"
#include "zsa/board.h"

namespace glintry::engine::detail {

// Where the search dials when the settings name no OpenRGB server.
inline constexpr std::string_view kOpenRGBAddr = "127.0.0.1:6742";

// The one-line shell command that installs ZSA's udev rule and applies it.
inline constexpr std::string_view kUdevCommand =
    R"(echo 'KERNEL=="hidraw*", ATTRS{idVendor}=="3297", TAG+="uaccess"' | sudo tee /etc/udev/rules.d/50-zsa.rules && sudo udevadm control --reload-rules && sudo udevadm trigger)";

// The platform's steps of the search. Tests put their own in place before any engine runs and
// put the defaults back afterwards; the search reads them without a lock.
using OpenZSAFn = std::function<Result<std::unique_ptr<zsa::Board>>()>;
extern OpenZSAFn openZSA;                     // zsa::Open
extern std::function<bool()> zsaRuleMissing;  // whether ZSA's udev rule is missing

// The folders udev reads rules from, in the order it gives them precedence.
std::vector<std::filesystem::path> UdevRuleFolders();
// Whether none of the "*.rules" files in `folders` names ZSA's vendor id 3297.
bool RuleMissingIn(std::span<const std::filesystem::path> folders);

// Searches for a keyboard as the settings allow; never fails, a failure is carried by the step.
std::pair<Found, engine::Step> Connect(const settings::Equaliser& s);

// The engine's keyboard for an opened ZSA board or OpenRGB device.
std::shared_ptr<Keyboard> ZSAKeyboard(std::unique_ptr<zsa::Board> b);
std::shared_ptr<Keyboard> OpenRGBKeyboard(std::shared_ptr<openrgb::Device> d);

// The capture used while no other is set: the capture package's source for the device.
Result<std::shared_ptr<AudioSource>> DefaultCapture(const std::string& device, SampleFn fn);

}  // namespace glintry::engine::detail
