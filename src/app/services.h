// The web-hook services of the service: the record the window and the control socket show, and the
// block that keeps the stored relay addresses and their live links.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "control/answers.h"
#include "relay/hook.h"
#include "relay/relay.h"

namespace glintry::app {

// One web-hook service as the window, the control socket and the command line show it.
using ServiceStatus = control::ServiceStatus;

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
