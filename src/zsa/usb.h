// Finding and opening a ZSA keyboard's raw-HID interface: the choices behind Open, kept free of
// hidapi so that tests can call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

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

// Why `path` could not be opened, given the errno of the attempt and hidapi's own message.
// No permission (the usual Linux case without ZSA's udev rule) names the rule to install.
Error OpenFailure(std::string_view path, int err, std::string_view hidMessage);

// The rule that lets the logged-in user open ZSA keyboards, and where it goes.
inline constexpr std::string_view kUdevRule = R"(KERNEL=="hidraw*", ATTRS{idVendor}=="3297", TAG+="uaccess")";
inline constexpr std::string_view kUdevRuleFile = "/etc/udev/rules.d/50-zsa.rules";

}  // namespace glintry::zsa
