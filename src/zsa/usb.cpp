// The thin hidapi layer: enumeration, opening by path, and the raw-HID interface as a Stream.
// hidapi is loaded when a keyboard is first looked for, not when the program starts.
#include "zsa/usb.h"

#include <fcntl.h>
#include <hidapi.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/dynload.h"
#include "base/format.h"
#include "base/posix.h"
#include "base/unicode.h"
#include "zsa/board.h"

namespace glintry::zsa {
namespace {

// Finds a ZSA keyboard through hidapi and turns it into a Board. OpenWith enumerates the
// interfaces, Choose picks one, OpenPath wraps its handle in a HidStream, and New takes that
// stream over. When opening fails, OpenFailure combines hidapi's text, an errno and any installed
// udev rule into the error the user sees. The calls into hidapi go through one function table,
// filled on first use and shared by the whole process.
constexpr std::string_view kMakerPrefix = "ZSA Technology Labs";
// What a udev rule for ZSA's boards names: the vendor id as udev writes it.
constexpr std::string_view kUdevVendor = "3297";

// Takes each wchar_t as one whole code point, which holds on Linux, where wchar_t has 32 bits. A
// null string, which hidapi gives for a missing product name, becomes an empty one.
std::string utf8(const wchar_t* s) {
  std::string out;
  if (s == nullptr) return out;
  for (; *s != 0; ++s) text::AppendRune(out, static_cast<char32_t>(*s));
  return out;
}

constexpr const char* kSoname = "libhidapi-hidraw.so.0";

// The functions of hidapi that this layer calls.
struct HidLib {
  // decltype only names the type of each hidapi function and doesn't call it, so the header
  // supplies the signatures while the program needs no link to the library.
  decltype(&::hid_init) init = nullptr;
  decltype(&::hid_enumerate) enumerate = nullptr;
  decltype(&::hid_free_enumeration) freeEnumeration = nullptr;
  decltype(&::hid_open_path) openPath = nullptr;
  decltype(&::hid_read_timeout) readTimeout = nullptr;
  decltype(&::hid_write) write = nullptr;
  decltype(&::hid_close) close = nullptr;
  decltype(&::hid_error) error = nullptr;
};

std::string hidMessage(const HidLib& hid, hid_device* dev) {
  const wchar_t* m = hid.error(dev);
  return m == nullptr ? std::string() : utf8(m);
}

Result<HidLib> loadHid() {
  auto lib = TRY(dynload::Library::Open(kSoname));
  HidLib h;
  TRY_VOID(lib.Load(h.init, "hid_init"));
  TRY_VOID(lib.Load(h.enumerate, "hid_enumerate"));
  TRY_VOID(lib.Load(h.freeEnumeration, "hid_free_enumeration"));
  TRY_VOID(lib.Load(h.openPath, "hid_open_path"));
  TRY_VOID(lib.Load(h.readTimeout, "hid_read_timeout"));
  TRY_VOID(lib.Load(h.write, "hid_write"));
  TRY_VOID(lib.Load(h.close, "hid_close"));
  TRY_VOID(lib.Load(h.error, "hid_error"));
  // Init runs after the symbols are loaded because its failure path already calls `error` through
  // hidMessage.
  if (h.init() != 0) return Fail(Error(hidMessage(h, nullptr)));
  return h;
}

// hidapi, loaded and initialised once for the process.
Result<const HidLib*> hidapi() {
  // A function-local static is initialised once, even when threads race here. A failure is kept
  // too: later calls return the same error without trying to load again.
  static const Result<HidLib> loaded = loadHid();
  if (!loaded) return Fail(Errorf("hidapi: %v", loaded.error()));
  return &*loaded;
}

// The raw-HID interface. Reads and writes share the handle under the read side of `mu_`; Close
// takes the write side, so it waits for at most one read time-out.
class HidStream final : public Stream {
 public:
  HidStream(const HidLib& hid, hid_device* dev) : hid_(hid), dev_(dev) {}
  ~HidStream() override { (void)Close(); }

  Result<size_t> Read(std::span<uint8_t> into, std::chrono::milliseconds timeout) override {
    // Shared, so that an LED write can go out while the reader thread waits here for input.
    // Holding it also keeps Close from freeing the handle during the call.
    std::shared_lock lock(mu_);
    if (closed_) return Fail(ErrClosed());
    int n = hid_.readTimeout(dev_, into.data(), into.size(), static_cast<int>(timeout.count()));
    if (n < 0) return Fail(Errorf("reading the keyboard: %s", hidMessage(hid_, dev_)));
    // hidapi returns 0 on a time-out; the board's reader skips such a result and looks at its stop
    // flag again.
    return static_cast<size_t>(n);
  }

  Result<size_t> Write(std::span<const uint8_t> report) override {
    std::shared_lock lock(mu_);
    if (closed_) return Fail(Error("io: read/write on closed pipe"));
    int n = hid_.write(dev_, report.data(), report.size());
    if (n < 0) return Fail(Errorf("writing to the keyboard: %s", hidMessage(hid_, dev_)));
    return static_cast<size_t>(n);
  }

  Status Close() override {
    // Waits for running reads and writes to leave, because hid_close frees the handle they use.
    std::unique_lock lock(mu_);
    if (closed_) return {};
    closed_ = true;
    hid_.close(dev_);
    return {};
  }

 private:
  const HidLib& hid_;
  hid_device* dev_;
  std::shared_mutex mu_;
  // Set under the exclusive lock, read under either side. Once true, `dev_` is dangling and must
  // not reach hidapi again.
  bool closed_ = false;
};

// The hidapi library itself (hidraw backend).
class Hidapi final : public HidLayer {
 public:
  Result<std::vector<HidInfo>> Enumerate() override {
    const HidLib& hid = *TRY(hidapi());
    std::vector<HidInfo> out;
    // Product id 0 matches every product of the vendor. A null list skips the loop and leaves
    // `out` empty, which OpenWith reports as no keyboard found.
    hid_device_info* list = hid.enumerate(kVendorID, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      out.push_back(HidInfo{
          .path = d->path == nullptr ? "" : d->path,
          .vendorID = d->vendor_id,
          .productID = d->product_id,
          .usagePage = d->usage_page,
          .usage = d->usage,
          .product = utf8(d->product_string),
      });
    }
    // The list owns its strings, so it may go only after the loop has copied them.
    hid.freeEnumeration(list);
    return out;
  }

  Result<std::unique_ptr<Stream>> OpenPath(const std::string& path) override {
    const HidLib& hid = *TRY(hidapi());
    hid_device* dev = hid.openPath(path.c_str());
    if (dev != nullptr) return std::make_unique<HidStream>(hid, dev);
    std::string message = hidMessage(hid, nullptr);
    // hidapi keeps errno only inside its message text; ask the node itself why it won't open.
    auto probe = posix::Open(path, O_RDWR | O_CLOEXEC);
    // Stays 0 when the probe succeeds or its error has no code; OpenFailure then falls back on
    // hidapi's message.
    const int err = probe ? 0 : probe.error().Code().value_or(0);
    std::optional<std::filesystem::path> rule;
    if (err == EACCES || err == EPERM) rule = FindUdevRule(UdevRuleFolders());
    return Fail(OpenFailure(path, err, message, rule));
  }
};

}  // namespace

// One keyboard shows several HID interfaces under the same vendor id, so usage page and usage must
// match as well. The result points into `devices` and is valid only as long as they are.
const HidInfo* Choose(std::span<const HidInfo> devices) {
  for (const HidInfo& d : devices) {
    if (d.vendorID == kVendorID && d.usagePage == kUsagePage && d.usage == kUsage) return &d;
  }
  return nullptr;
}

// "ZSA Technology Labs Voyager" loses the prefix, then the space, and gives "Voyager".
std::string BoardName(std::string_view product) {
  if (product.starts_with(kMakerPrefix)) product.remove_prefix(kMakerPrefix.size());
  return std::string(text::TrimSpace(product));
}

const Error ErrReplug = Error::Sentinel("replug the keyboard, logged in at the computer itself");

Error OpenFailure(std::string_view path, int err, std::string_view hidMessage,
                  const std::optional<std::filesystem::path>& rule) {
  if ((err == EACCES || err == EPERM) && rule) {
    return Errorf("no permission to use %s although %s is installed: %w", path, rule->string(), ErrReplug);
  }
  // Reached only when no rule was found, as the branch above takes the other permission failures.
  if (err == EACCES || err == EPERM) {
    return Errorf("no permission to use %s: install ZSA's udev rule %s in %s, then replug the keyboard", path,
                  kUdevRule, kUdevRuleFile);
  }
  if (!hidMessage.empty()) return Error(std::string(hidMessage));
  if (err != 0) return Error(posix::ErrnoText(err));
  return Errorf("can't open %s", path);
}

std::vector<std::filesystem::path> UdevRuleFolders() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
          "/lib/udev/rules.d"};
}

std::optional<std::filesystem::path> FindUdevRule(std::span<const std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    std::error_code ec;
    // With an error_code, a missing or unreadable folder ends the loop instead of throwing, and
    // the search goes on to the next folder.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto& p = it->path();
      if (p.extension() != ".rules") continue;
      std::ifstream in(p, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // A plain text search over the whole file; one that can't be read gives empty text and
      // doesn't match.
      if (text.find(kUdevVendor) != std::string::npos) return p;
    }
  }
  return std::nullopt;
}

Result<std::unique_ptr<Board>> OpenWith(HidLayer& hid) {
  std::vector<HidInfo> devices = TRY(hid.Enumerate());
  const HidInfo* chosen = Choose(devices);
  if (chosen == nullptr) return Fail(Errorf("no ZSA keyboard found over USB"));
  auto stream = hid.OpenPath(chosen->path);
  // %w keeps the cause in the chain, so ErrReplug can still be recognised by callers.
  if (!stream) return Fail(Errorf("opening %s: %w", chosen->product, stream.error()));
  return New(std::move(*stream), BoardName(chosen->product));
}

Result<std::unique_ptr<Board>> Open() {
  // May end with this call: the stream refers to the process-wide function table, not to this
  // object.
  Hidapi hid;
  return OpenWith(hid);
}

}  // namespace glintry::zsa
