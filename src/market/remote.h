// The remote market: the listing, one signed item at a time, and the install count, all relative to
// the market's base address. Downloaded item files are trusted only when the market's key signed
// exactly the bytes read, and only under the id that was asked for.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "market/item.h"

namespace glintry::market {

// One row of the market's listing, as the market sends it.
struct Summary {
  std::string ID{};
  std::string Type{};
  std::string Name{};
  std::string Author{};
  std::string Description{};
  std::string Version{};
  bool Official = false;
  int64_t Week = 0;
  int64_t Total = 0;
  std::string Created{};
  std::string Profile{};
  bool NewCreator = false;

  friend bool operator==(const Summary&, const Summary&) = default;
};

constexpr auto JsonFields(std::type_identity<Summary>) {
  using S = Summary;
  return std::tuple{json::F("id", &S::ID),
                    json::F("type", &S::Type),
                    json::F("name", &S::Name),
                    json::F("author", &S::Author),
                    json::F("description", &S::Description),
                    json::F("version", &S::Version),
                    json::F("official", &S::Official),
                    json::F("week", &S::Week),
                    json::F("total", &S::Total),
                    json::F("created", &S::Created, json::kOmitEmpty),
                    json::F("profile", &S::Profile, json::kOmitEmpty),
                    json::F("newCreator", &S::NewCreator, json::kOmitEmpty)};
}

// The bytes of an item file read from the market at most: one more than an item may have, so that
// an oversized file is refused by Parse.
inline constexpr size_t kMaxItemRead = MaxSize + 1;
// The largest listing body read before decoding.
inline constexpr size_t kMaxListing = 4 << 20;
// The header that carries an item file's signature.
inline constexpr std::string_view kSignatureHeader = "Glintry-Signature";

// A downloaded item file whose signature is missing or doesn't verify, or that is signed but
// names another item than the one asked for. Compare with Is.
const Error& ErrUnsigned();

// An Ed25519 public key.
using PublicKey = std::array<unsigned char, 32>;
// The key that item files must be signed with: GLINTRY_MARKET_KEY when set and not empty (a
// self-hosted market), else the build's. A malformed override is an error here only.
Result<PublicKey> MarketKey();
// Reads a key written as 32 bytes in standard base64.
Result<PublicKey> ParseKey(std::string_view text);

// Whether `header` (standard base64 of a plain Ed25519 signature) signs exactly `body` under
// `key`: none, or ErrUnsigned.
Status Verify(std::string_view body, std::string_view header, const PublicKey& key);
// Parses a downloaded, verified item file asked for as `id`: Parse's result, and an item that
// names another id refused as unsigned.
std::pair<Item, std::optional<Error>> ParseFetched(std::string_view id, std::string_view body);

// The query of a listing: form-encoded, keys in ascending order, "sort" always present.
std::string ListQuery(std::string_view type, std::string_view sort, std::string_view words);

// The market's listing, in its order. Fails with the transport's error unchanged, "the marketplace
// answered %s" for another status than 200, or the decoder's error.
// `limit` is the caller's deadline, under the client's own 15 seconds.
Result<std::vector<Summary>> List(std::stop_token stop, std::chrono::milliseconds limit,
                                  std::string_view type, std::string_view sort, std::string_view words);

// One item from the market, checked. Not found is no error: found is false.
struct Fetched {
  Item item;
  bool found = false;
};
Result<Fetched> Fetch(std::stop_token stop, std::chrono::milliseconds limit, std::string_view id);

// Tells the market an item of its was installed; gives up after 3 seconds and reports nothing.
void Count(std::string_view id);

}  // namespace glintry::market
