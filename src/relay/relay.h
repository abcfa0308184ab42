// The relay client: hooks.json, the relay's HTTPS interface, and one address's event connection
// kept open with a growing delay between attempts.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "relay/hook.h"

namespace glintry::relay {

// How long the client waits for the relay. The defaults are the product's; tests shorten them.
struct Limits {
  std::chrono::milliseconds request{20'000};    // one HTTPS request, all told
  std::chrono::milliseconds dial{20'000};       // opening an event connection
  std::chrono::milliseconds keepalive{30'000};  // between the client's "ping" messages
  // Silence after which an event connection counts as dead: a half-open connection never
  // fails a read by itself. Two and a half keep-alive rounds without even a "pong".
  std::chrono::milliseconds idle{75'000};
  size_t readLimit = 65'536;  // the largest message read on an event connection
};

inline constexpr auto kFirstDelay = std::chrono::seconds(1);
inline constexpr auto kMaxDelay = std::chrono::seconds(60);

// The wait after the attempt that just failed, given the wait before it (none at the start or
// after a connection that opened): 1 s, then doubled up to 60 s.
std::chrono::seconds NextDelay(std::chrono::seconds previous);

using OnEvent = std::function<void(const Event&)>;
using OnState = std::function<void(State, const Error*)>;

// The application as the relay knows it.
class Product {
 public:
  explicit Product(std::string id, const Clock& clock = Clock::System(), Limits limits = {})
      : ID(std::move(id)), clock_(clock), limits_(limits) {}

  std::string ID;
  // Certificates to trust instead of the system's (a self-hosted relay, tests).
  std::string caFile;

  // hooks.json in this product's folder of the user's configuration folder.
  Result<std::filesystem::path> Path() const;

  // Asks the relay for a new address for `provider`, paying with the user's account credential.
  Result<Hook> Create(std::stop_token stop, std::string_view provider, std::string_view credential) const;
  // Deletes the address; one the relay no longer knows counts as deleted.
  Status Delete(std::stop_token stop, const Hook& hook) const;
  // Switches whether the relay refuses posts without the address's secret.
  Status RequireSecret(std::stop_token stop, const Hook& hook, bool on) const;

  // Asks the relay to send a test event to the address: a POST to its own public address with
  // "/test", bearing its secret. Only an https address (http on this computer) gets the secret.
  Status SendTest(std::stop_token stop, const Hook& hook) const;

  // Keeps the address's event connection open until `stop`, reconnecting after each failure;
  // ends by itself only when the relay has forgotten the address ("gone"). Callbacks run on the
  // calling thread, one at a time.
  void Run(std::stop_token stop, const Hook& hook, const OnEvent& onEvent, const OnState& onState) const;

  // One event connection: returns the error that ended it. `connected` runs once it is open.
  Error Session(std::stop_token stop, const Hook& hook, const OnEvent& onEvent,
                const std::function<void()>& connected) const;

 private:
  const Clock& clock_;
  Limits limits_;
};

// The largest hooks.json Load reads: a few hundred addresses take a few kilobytes.
inline constexpr size_t kMaxFileSize = size_t{1} << 20;

// Reads hooks.json; a missing file is no hooks. Only a plain file of at most kMaxFileSize is read.
Result<std::vector<Hook>> Load(const std::filesystem::path& path);
// Replaces hooks.json atomically, readable by the user alone from its first byte.
Status Save(const std::filesystem::path& path, const std::vector<Hook>& hooks);

}  // namespace glintry::relay
