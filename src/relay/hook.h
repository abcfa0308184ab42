// The relay's records: a web-hook address as hooks.json and the relay hold it, one relayed event,
// and the state of an event connection. Plain records, readable without the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/error.h"
#include "base/json.h"

namespace glintry::relay {

// One public address of a web-hook service.
struct Hook {
  std::string ID;
  std::string Provider;  // "github", "forgejo" or "webhook"
  std::string URL;       // where the service posts
  std::string Token;     // this address's own credential toward the relay
  std::string Secret;    // what a sender presents with its posts
  std::string Added;     // RFC 3339
  bool RequireSecret = false;

  friend bool operator==(const Hook&, const Hook&) = default;
};

constexpr auto JsonFields(std::type_identity<Hook>) {
  return std::tuple{json::F("id", &Hook::ID),
                    json::F("provider", &Hook::Provider),
                    json::F("url", &Hook::URL),
                    json::F("token", &Hook::Token),
                    json::F("secret", &Hook::Secret),
                    json::F("added", &Hook::Added),
                    json::F("requireSecret", &Hook::RequireSecret, json::kOmitEmpty)};
}

// One forwarded post.
struct Event {
  std::string Source;  // the address's provider, whatever the message said
  std::string Name;
  std::string Repo;
  std::string Branch;
  std::optional<int64_t> Number;
  std::string URL;

  friend bool operator==(const Event&, const Event&) = default;
};

constexpr auto JsonFields(std::type_identity<Event>) {
  return std::tuple{json::F("source", &Event::Source),
                    json::F("name", &Event::Name),
                    json::F("repo", &Event::Repo, json::kOmitEmpty),
                    json::F("branch", &Event::Branch, json::kOmitEmpty),
                    json::F("number", &Event::Number, json::kOmitEmpty),
                    json::F("url", &Event::URL, json::kOmitEmpty)};
}

// The state of one address's event connection as its caller sees it.
enum class State { kConnecting, kConnected, kOffline, kGone };

// "connecting", "connected", "offline" or "gone".
std::string_view StateName(State s);

// The relay has forgotten the address: the handshake was refused as unknown or unauthorised, or
// the relay closed the connection with its own "gone" code.
const Error& ErrGone();

}  // namespace glintry::relay
