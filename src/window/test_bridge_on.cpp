// Test builds: the loopback WebSocket bridge, started when $GLINTRY_TEST_BRIDGE names a file.
#include <fcntl.h>

#include <cstdlib>

#include "base/format.h"
#include "base/log.h"
#include "base/posix.h"
#include "window/internal.h"
#include "window/test_bridge.h"
#include "window/ws_bridge.h"

namespace glintry::window {

namespace {

// Keeps the socket bridge alive behind the TestBridge interface, while StartTestBridge starts it,
// publishes its address and links it to the shell's events.
class On : public TestBridge {
 public:
  On(Bridge& bridge, const FileTree& page) : socket(bridge, page) {}
  ~On() override = default;
  SocketBridge socket;
};

}  // namespace

std::unique_ptr<TestBridge> StartTestBridge(Bridge& bridge, const FileTree& page, GtkShell& shell) {
  const char* file = std::getenv("GLINTRY_TEST_BRIDGE");
  if (!file || !*file) return nullptr;
  auto on = std::make_unique<On>(bridge, page);
  // Starting comes first because the port in the address is known only once the socket listens; a
  // failure from here on destroys the bridge again.
  auto port = on->socket.Start();
  if (!port) {
    log::Printf("%v", port.error());
    return nullptr;
  }
  std::string address =
      Sprintf("http://127.0.0.1:%d/index.html?bridge=%d&token=%s\n", *port, *port, on->socket.Token());
  auto fd = posix::Open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (!fd || !posix::WriteAll(fd->get(), address, file)) {
    log::Printf("test bridge: writing %s failed", file);
    return nullptr;
  }
  // The shell gets a plain pointer, so the returned object must live as long as the shell can send
  // events.
  SocketBridge* socket = &on->socket;
  shell.Also([socket](std::string_view name, const std::optional<std::string>& value) {
    socket->Broadcast(name, value);
  });
  return on;
}

}  // namespace glintry::window
