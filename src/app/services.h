// The web-hook services of the service: the record the window and the control socket show, and the
// block that keeps the stored relay addresses and their live links.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "relay/hook.h"
#include "relay/relay.h"

namespace glintry::app {

// The kind of a web-hook service: "github", "forgejo" or "webhook". It keeps the text its stored
// address names, so an address a newer version added with a kind of its own still shows, is
// written back unchanged and can be removed by that word.
struct ServiceKind {
  std::string Text{};

  friend bool operator==(const ServiceKind&, const ServiceKind&) = default;
  friend bool operator==(const ServiceKind& k, std::string_view word) { return k.Text == word; }
};

void JsonWrite(json::Writer& w, const ServiceKind& k);
Status JsonRead(const json::Value& in, ServiceKind& out, const json::Path& at);
std::vector<std::string_view> JsonWords(std::type_identity<ServiceKind>);

// One web-hook service as the window, the control socket and the command line show it.
struct ServiceStatus {
  std::string ID{};
  ServiceKind Kind{};
  std::string URL{};
  std::string Secret{};
  std::string Added{};
  relay::State State = relay::State::kOffline;
  std::string Error{};   // the text that came with the last state
  std::string Pinged{};  // when the last event arrived, RFC 3339
  bool RequireSecret = false;

  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

constexpr auto JsonFields(std::type_identity<ServiceStatus>) {
  using S = ServiceStatus;
  return std::tuple{json::F("id", &S::ID),
                    json::F("kind", &S::Kind),
                    json::F("url", &S::URL),
                    json::F("secret", &S::Secret),
                    json::F("added", &S::Added),
                    json::F("state", &S::State),
                    json::F("error", &S::Error, json::kOmitEmpty),
                    json::F("pinged", &S::Pinged, json::kOmitEmpty),
                    json::F("requireSecret", &S::RequireSecret)};
}

// How the service reaches the relay. The defaults are the product's; tests point them at a relay of
// their own with a hand-driven clock and short limits.
struct RelayOptions {
  const Clock* clock = &Clock::System();
  relay::Limits limits{};
  std::string caFile{};  // certificates to trust instead of the system's
  // The user's account credential toward the relay, asked for on every new address; unset: the
  // environment variable RELAY_TOKEN.
  std::function<std::string()> credential{};
};

// The live side of one stored address. Its task is the last member so that it is joined before
// the fields it writes go away.
struct ServiceLink {
  relay::State state = relay::State::kConnecting;
  std::string err;
  std::string pinged;
  std::jthread task;
};

// The stored addresses and their links.
//
// Lock order: edits, then mu. edits serialises the rewrites of hooks.json; mu guards list, links
// and every link's fields, and is never held during a relay request, a file write, an event or the
// alert road. A link's task is joined only with both released.
struct ServiceBlock {
  explicit ServiceBlock(const RelayOptions& o)
      : hooks("glintry-pro", *o.clock, o.limits), credential(o.credential) {
    hooks.caFile = o.caFile;
  }

  relay::Product hooks;
  std::function<std::string()> credential;
  std::mutex edits;
  std::mutex mu;
  std::vector<relay::Hook> list;
  std::map<std::string, std::unique_ptr<ServiceLink>> links;
};

}  // namespace glintry::app
