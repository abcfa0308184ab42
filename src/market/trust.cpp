// What makes a downloaded item file trusted: the market's key, the signature over exactly the bytes
// read, and the id it was asked for.
#include <sodium.h>

#include <cstdlib>
#include <stdexcept>

#include "base/dynload.h"
#include "base/format.h"
#include "market/key.h"
#include "market/remote.h"
#include "site/site.h"

namespace glintry::market {

namespace {

constexpr size_t kSignatureBytes = crypto_sign_BYTES;

// libsodium's entry points, loaded with the library when an item is first checked: the command
// line's commands that never download an item don't load it.
struct Sodium {
  decltype(&::sodium_init) init;
  decltype(&::sodium_base642bin) base642bin;
  decltype(&::crypto_sign_verify_detached) verifyDetached;
};

const Result<Sodium>& sodium() {
  static const Result<Sodium> lib = []() -> Result<Sodium> {
    auto so = TRY(dynload::Library::Open("libsodium.so.23"));
    Sodium s{};
    TRY_VOID(so.Load(s.init, "sodium_init"));
    TRY_VOID(so.Load(s.base642bin, "sodium_base642bin"));
    TRY_VOID(so.Load(s.verifyDetached, "crypto_sign_verify_detached"));
    if (s.init() < 0) return Fail(Error("sodium_init failed"));
    return s;
  }();
  return lib;
}

// Decodes standard base64 with its padding; none when the text is not wholly that.
std::optional<std::string> decode64(std::string_view text, size_t most) {
  std::string out(most + 1, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium()->base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                           nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

const Error& ErrUnsigned() {
  static const Error e = Error::Sentinel(Sprintf("the marketplace's file isn't signed by %s", site::kName));
  return e;
}

Result<PublicKey> ParseKey(std::string_view text) {
  TRY_VOID(sodium());
  auto bytes = decode64(text, crypto_sign_PUBLICKEYBYTES);
  if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) {
    return Fail(Error("want 32 bytes in standard base64"));
  }
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

Result<PublicKey> MarketKey() {
  const char* env = std::getenv("GLINTRY_MARKET_KEY");
  if (env != nullptr && *env != '\0') {
    auto key = ParseKey(env);
    if (!key) return Fail(Errorf("GLINTRY_MARKET_KEY: %w", key.error()));
    return key;
  }
  TRY_VOID(sodium());
  // The build checked its text; a key that still doesn't decode is a broken build.
  static const PublicKey built = [] {
    auto key = ParseKey(kPublicKey);
    if (!key) throw std::runtime_error("the build's market key doesn't decode");
    return *key;
  }();
  return built;
}

Status Verify(std::string_view body, std::string_view header, const PublicKey& key) {
  // Without the library nothing can be trusted.
  if (const auto& lib = sodium(); !lib) return Fail(Error::Wrap(lib.error().Message(), ErrUnsigned()));
  if (header.empty()) return Fail(ErrUnsigned());
  auto sig = decode64(header, kSignatureBytes);
  if (!sig || sig->size() != kSignatureBytes) return Fail(ErrUnsigned());
  if (sodium()->verifyDetached(reinterpret_cast<const unsigned char*>(sig->data()),
                               reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                               key.data()) != 0) {
    return Fail(ErrUnsigned());
  }
  return {};
}

std::pair<Item, std::optional<Error>> ParseFetched(std::string_view id, std::string_view body) {
  auto [it, err] = Parse(body);
  if (err) return {std::move(it), std::move(err)};
  // The signature covers the file, not the address it was served under: an item of another id
  // would install under a name the market never signed for this request.
  if (it.ID != id) return {Item{}, ErrUnsigned()};
  return {std::move(it), std::nullopt};
}

}  // namespace glintry::market
