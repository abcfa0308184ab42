// The keyboard search: a ZSA board on USB wins; otherwise the first keyboard of an OpenRGB SDK
// server; nothing found becomes a warning step that says what to do.
#include "engine/connect.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "openrgb/client.h"

namespace glintry::engine::detail {

namespace {

// A board's protocol version from which colours travel seven to a packet.
constexpr int64_t kBatchProtocol = zsa::kBatchFrom;

// What a udev rule for ZSA's boards names.
constexpr std::string_view kZSAVendor = "3297";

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

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

OpenZSAFn openZSA = [] { return zsa::Open(); };
std::function<bool()> zsaRuleMissing = ruleMissing;

std::vector<std::filesystem::path> UdevRuleFolders() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
          "/lib/udev/rules.d"};
}

bool RuleMissingIn(std::span<const std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto& p = it->path();
      if (p.extension() != ".rules") continue;
      if (slurp(p).find(kZSAVendor) != std::string::npos) return false;
    }
  }
  return true;
}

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
    if (auto client = openrgb::Dial(addr)) {
      if (auto dev = (*client)->Open("")) {
        auto ctl = std::make_shared<const openrgb::Controller>((*dev)->Controller());
        Found f{.name = ctl->Name, .via = Via::OpenRGB, .ctl = ctl};
        f.kb = OpenRGBKeyboard(std::move(*dev));
        step.Detail = f.name + " · OpenRGB";
        return {std::move(f), std::move(step)};
      }
      (void)(*client)->Close();
    }
  }

  step.State = Warning;
  if (zsaErr && zsaErr->Message().find(kUdevWord) != std::string::npos) {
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
