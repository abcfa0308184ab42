// A market signing key made fresh for a test, signing item files as the market does. Its public
// half goes into GLINTRY_MARKET_KEY for the programs to trust it; no private key is ever stored.
#pragma once

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glintry::testing {

class MarketSigner {
 public:
  MarketSigner() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(public_.data(), secret_.data());
  }
  ~MarketSigner() { sodium_memzero(secret_.data(), secret_.size()); }
  MarketSigner(const MarketSigner&) = delete;
  MarketSigner& operator=(const MarketSigner&) = delete;

  // The public key as GLINTRY_MARKET_KEY takes it.
  std::string Key() const {
    return Base64(std::string_view(reinterpret_cast<const char*>(public_.data()), public_.size()));
  }
  // The raw 64-byte signature of `body`.
  std::string RawSignature(std::string_view body) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(body.data()), body.size(), secret_.data());
    return sig;
  }
  // The Glintry-Signature header's value for `body`.
  std::string Sign(std::string_view body) const { return Base64(RawSignature(body)); }

  static std::string Base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
};

}  // namespace glintry::testing
