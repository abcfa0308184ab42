// The command line's side of publishing: the user's market token beside the settings, and the two
// requests that carry it, whose token it is and putting an item on the market. The token is sent
// only over https (plain http only to this computer), to no address a redirect names, and is never
// printed or logged.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/error.h"
#include "base/json.h"
#include "market/item.h"

namespace glintry::market {

// The variable whose value, when set and not empty, is the token; the file is then not read.
inline constexpr std::string_view kTokenEnv = "GLINTRY_MARKET_TOKEN";

// There is no token. Compare with Is.
const Error& ErrNoToken();

// The answer to a publication.
struct Published {
  std::string ID{};
  std::string Version{};
  std::string URL{};  // absolute: the market's base address in front of the path the site sends
};

constexpr auto JsonFields(std::type_identity<Published>) {
  using P = Published;
  return std::tuple{json::F("id", &P::ID), json::F("version", &P::Version), json::F("url", &P::URL)};
}

// "market-token" beside settings.json.
Result<std::string> TokenPath();
// The token: the variable's, else the file's content trimmed of white space.
Result<std::string> Token();
// Stores the token with mode 0600 from the file's first byte (a temporary file renamed into
// place, never through a link); an empty token deletes the file.
Status SaveToken(std::string_view token);

// Fails unless a bearer token may go to `url`: https, or http to a loopback host.
Status CheckTokenAddress(std::string_view url);

// The handle of the token's owner. `limit` is the caller's deadline under the client's own.
Result<std::string> Who(std::stop_token stop, std::chrono::milliseconds limit, std::string_view token);
// Puts `it` on the market under the token's owner.
Result<Published> Publish(std::stop_token stop, std::chrono::milliseconds limit, std::string_view token,
                          const Item& it);

}  // namespace glintry::market
