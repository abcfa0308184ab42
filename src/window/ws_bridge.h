// The page bridge over a loopback WebSocket, for tests only: the page's files over HTTP and the
// calls and events over ws://127.0.0.1:PORT/bridge?token=TOKEN. A client must name this host and
// port in Host, come from this origin or none, and give the run's token.
//
// All socket work runs on one I/O thread; page calls run on the bridge's workers and their answers
// are handed back to that thread. Lock order: mu_ is a leaf.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "window/bridge.h"

namespace glintry::window {

// Connections the bridge serves at once; more are refused.
inline constexpr size_t kSocketClients = 8;
// The largest message a client may send.
inline constexpr size_t kSocketMessageLimit = 1 << 20;

class SocketBridge {
 public:
  SocketBridge(Bridge& bridge, const FileTree& page);
  // Stops the I/O thread and drops every connection.
  ~SocketBridge();
  SocketBridge(const SocketBridge&) = delete;
  SocketBridge& operator=(const SocketBridge&) = delete;

  // Listens on 127.0.0.1 on a free port; the port.
  Result<uint16_t> Start();
  // The run's random token.
  const std::string& Token() const { return token_; }
  // Sends an event to every connected client.
  void Broadcast(std::string_view name, const std::optional<std::string>& value);

  struct Impl;

 private:
  std::string token_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glintry::window
