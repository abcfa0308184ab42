// Finding and opening a ZSA keyboard's raw-HID interface: the choices behind Open, kept free of
// hidapi so that tests can call them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zsa/board.h"

namespace glintry::zsa {

// One HID interface as enumeration reports it.
struct HidInfo {
  std::string path;
  uint16_t vendorID = 0;
  uint16_t productID = 0;
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  std::string product;  // the product string, UTF-8
};

// The first ZSA raw-HID interface (vendor 0x3297, usage page 0xFF60, usage 0x61), or null.
const HidInfo* Choose(std::span<const HidInfo> devices);

// The board's name: the product string without a leading "ZSA Technology Labs", trimmed.
std::string BoardName(std::string_view product);

// No permission although a udev rule for ZSA's boards is installed: the rule takes effect when the
// keyboard is plugged in, and lets in only the user logged in at the computer itself.
extern const Error ErrReplug;

// Why `path` could not be opened, given the errno of the attempt, hidapi's own message and the
// installed udev rule that names ZSA's boards, if any. No permission without a rule (the usual
// Linux case) names the rule to install; with one it wraps ErrReplug.
Error OpenFailure(std::string_view path, int err, std::string_view hidMessage,
                  const std::optional<std::filesystem::path>& rule = std::nullopt);

// The folders udev reads rules from, in the order it gives them precedence.
std::vector<std::filesystem::path> UdevRuleFolders();
// The first "*.rules" file in `folders` that names ZSA's vendor id, or none.
std::optional<std::filesystem::path> FindUdevRule(std::span<const std::filesystem::path> folders);

// What Open needs of the HID library; tests put a fake in its place.
class HidLayer {
 public:
  virtual ~HidLayer() = default;
  // The HID interfaces of ZSA's vendor id.
  virtual Result<std::vector<HidInfo>> Enumerate() = 0;
  // Opens one interface; a failure is the cause that Open wraps (see OpenFailure).
  virtual Result<std::unique_ptr<Stream>> OpenPath(const std::string& path) = 0;
};

// Open over `hid`: the first ZSA raw-HID interface is opened (no later one is tried when it
// fails: "opening %s: %w" with the product string) and wrapped with New under its board name.
Result<std::unique_ptr<Board>> OpenWith(HidLayer& hid);

// The rule that lets the logged-in user open ZSA keyboards, and where it goes.
inline constexpr std::string_view kUdevRule = R"(KERNEL=="hidraw*", ATTRS{idVendor}=="3297", TAG+="uaccess")";
inline constexpr std::string_view kUdevRuleFile = "/etc/udev/rules.d/50-zsa.rules";

}  // namespace glintry::zsa
