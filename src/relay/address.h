// Where the relay lives and the addresses of its interface, each checked before anything is sent.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::relay {

// The relay this build talks to when RELAY_SERVER is not set.
inline constexpr std::string_view kDefaultServer = "https://relay.glintry.pro";

// A parsed http(s) address.
struct Url {
  bool tls = false;
  std::string host;    // without the brackets of an IPv6 address
  std::string port;    // always given ("443" for https without one)
  std::string target;  // the path and query, "/" at least
};

// Reads `address` ("https://host[:port]/path"). Only https is accepted, and http for a loopback
// host (this computer: tests and a relay run by the user): a bearer token must never cross a
// network in clear text.
Result<Url> ParseServer(std::string_view address);

// RELAY_SERVER without its trailing slashes, or the default; read again on every call and checked
// as ParseServer does.
Result<std::string> Server();

// Ids that go into an address: letters, digits, dashes and underscores, 1 to 128.
Status CheckID(std::string_view what, std::string_view id);

// S + "/v1/" + product + "/hooks".
Result<std::string> Collection(std::string_view product);
// The collection + "/" + hook.
Result<std::string> HookAddress(std::string_view product, std::string_view hook);
// The WebSocket form of the collection + "/" + hook + "/connect": "http" becomes "ws".
Result<std::string> ConnectAddress(std::string_view product, std::string_view hook);
// "ws" put in place of a leading "http", or in front.
std::string WebSocketForm(std::string_view address);

}  // namespace glintry::relay
