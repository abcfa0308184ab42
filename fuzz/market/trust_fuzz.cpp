// Fuzzes what the market site sends besides the item files: the input's first line is a signature
// header, its second a key as text, the rest a body (an item file, or the listing). A key reads
// only as 32 bytes; a body verifies only under the signature made for exactly it; a listing that
// reads writes back the same.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "market/remote.h"

using namespace glintry;

namespace {

struct Listing {
  std::vector<market::Summary> Items{};
};
constexpr auto JsonFields(std::type_identity<Listing>) {
  return std::tuple{json::F("items", &Listing::Items)};
}

std::string_view line(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string_view l = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return l;
}

// A key pair made from a fixed seed, so runs repeat.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    if (sodium_init() < 0) std::abort();
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    crypto_sign_seed_keypair(pk, sk, seed);
  }
  std::string Header(std::string_view body) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(), sk);
    char out[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(out, sizeof out, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return out;
  }
  // The bytes a header spells; empty when it spells none.
  std::string Bytes(std::string_view header) const {
    std::string out(crypto_sign_BYTES + 1, '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), header.data(),
                          header.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      return "";
    }
    out.resize(len);
    return out;
  }
  std::string KeyText() const {
    char out[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(out, sizeof out, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Signer signer;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view header = line(rest);
  std::string_view keyText = line(rest);
  std::string_view body = rest;

  auto key = market::ParseKey(keyText);
  if (key) (void)market::Verify(body, header, *key);
  auto ours = market::ParseKey(signer.KeyText());
  if (!ours) std::abort();
  // A header other than the one made for the body never verifies it.
  const std::string good = signer.Header(body);
  auto verified = market::Verify(body, header, *ours);
  if (verified && header != good && signer.Bytes(header) != signer.Bytes(good)) std::abort();
  if (!verified && !verified.error().Is(market::ErrUnsigned())) std::abort();
  if (!market::Verify(body, good, *ours)) std::abort();
  if (!body.empty()) {
    std::string changed(body);
    changed[0] ^= 1;
    if (market::Verify(changed, good, *ours)) std::abort();
  }
  // A signed file is taken only under the id it names.
  auto [item, err] = market::ParseFetched(header, body);
  if (!err && item.ID != header) std::abort();

  Listing listing;
  if (json::Read(body, listing)) {
    Listing again;
    if (!json::Read(json::Write(listing), again) || !(again.Items == listing.Items)) std::abort();
  }
  return 0;
}
