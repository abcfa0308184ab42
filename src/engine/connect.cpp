// The keyboard search: a ZSA board on USB wins; otherwise the first keyboard of an OpenRGB SDK
// server; nothing found becomes a warning step that says what to do.
#include "engine/connect.h"

#include <mutex>
#include <system_error>

#include "base/log.h"
#include "openrgb/client.h"
#include "zsa/usb.h"

namespace glintry::engine::detail {

namespace {

// A board's protocol version from which colours travel seven to a packet.
constexpr int64_t kBatchProtocol = zsa::kBatchFrom;

// Only these words of an error show that the ZSA board was there but could not be opened.
constexpr std::string_view kUdevWord = "udev";

bool ruleMissing() {
#ifdef __APPLE__
  return false;
#else
  const auto folders = UdevRuleFolders();
  return RuleMissingIn(folders);
#endif
}

// The step reads alike whatever kept the OpenRGB keyboard away; the debug log says why. The
// watchdog searches every few seconds, so a cause is logged once until another takes its place.
void noteOpenRGB(const std::string& addr, const std::optional<Error>& cause) {
  static std::mutex mu;
  static std::string last;
  std::string line = cause ? Sprintf("keyboard: OpenRGB at %s: %v", addr, *cause) : std::string();
  std::lock_guard lock(mu);
  if (line == last) return;
  last = line;
  if (!line.empty()) log::Debugf("%s", line);
}

}  // namespace

OpenZSAFn openZSA = [] { return zsa::Open(); };
std::function<bool()> zsaRuleMissing = ruleMissing;

std::vector<std::filesystem::path> UdevRuleFolders() { return zsa::UdevRuleFolders(); }

bool RuleMissingIn(std::span<const std::filesystem::path> folders) { return !zsa::FindUdevRule(folders); }

std::pair<Found, engine::Step> Connect(const settings::Equaliser& s) {
  const std::string& k = s.Keyboard;
  engine::Step step{.ID = "keyboard", .State = Done};

  std::optional<Error> zsaErr;
  if (k != "openrgb") {
    auto board = openZSA();
    if (board) {
      const int64_t proto = (*board)->Protocol();
      Found f{.name = (*board)->Name(),
              .via = Via::USB,
              .speed = proto < kBatchProtocol ? "1 LED a packet" : "7 LEDs a packet",
              .proto = proto};
      f.kb = ZSAKeyboard(std::move(*board));
      step.Detail = f.name + " · USB";
      return {std::move(f), std::move(step)};
    }
    zsaErr = board.error();
  }

  if (k != "zsa") {
    // The server's answers are not shown: a missing server and one without a keyboard read alike.
    const std::string addr = s.OpenRGB.empty() ? std::string(kOpenRGBAddr) : s.OpenRGB;
    auto client = openrgb::Dial(addr);
    if (!client) {
      noteOpenRGB(addr, client.error());
    } else if (auto dev = (*client)->Open(""); !dev) {
      noteOpenRGB(addr, dev.error());
      (void)(*client)->Close();
    } else {
      noteOpenRGB(addr, std::nullopt);
      auto ctl = std::make_shared<const openrgb::Controller>((*dev)->Controller());
      Found f{.name = ctl->Name, .via = Via::OpenRGB, .ctl = ctl};
      f.kb = OpenRGBKeyboard(std::move(*dev));
      step.Detail = f.name + " · OpenRGB";
      return {std::move(f), std::move(step)};
    }
  }

  step.State = Warning;
  if (zsaErr && zsaErr->Is(zsa::ErrReplug)) {
    // The rule is in place (an installed package brings it): it only needs the board plugged anew.
    step.Detail = "No permission to open the keyboard.";
    step.Fix = "ZSA's udev rule is installed: replug the keyboard, logged in at the computer itself.";
  } else if (zsaErr && zsaErr->Message().find(kUdevWord) != std::string::npos) {
    step.Detail = "No permission to open the keyboard.";
    step.Fix = "Add ZSA's udev rule, then replug the keyboard:";
    step.Command = kUdevCommand;
  } else if (k == "zsa") {
    step.Detail = "No ZSA board on USB.";
  } else if (k == "openrgb") {
    step.Detail = "OpenRGB not running.";
    step.Fix = "Start OpenRGB with its SDK server on.";
  } else {
    step.Detail = "No ZSA board on USB; OpenRGB not running.";
  }
  if (step.Command.empty() && k != "openrgb" && zsaRuleMissing()) {
    step.Fix = "Linux needs ZSA's udev rule:";
    step.Command = kUdevCommand;
  }
  return {Found{}, std::move(step)};
}

}  // namespace glintry::engine::detail
