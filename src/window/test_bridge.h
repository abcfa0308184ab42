// The loopback WebSocket bridge that lets a browser outside the program drive the real service in
// tests. Only test builds (GLINTRY_TEST_BRIDGE) have it; elsewhere starting it gives nothing.
#pragma once

#include <memory>

#include "base/files.h"
#include "window/bridge.h"

namespace glintry::window {

class GtkShell;

class TestBridge {
 public:
  virtual ~TestBridge() = default;
};

// When this build has the bridge and $GLINTRY_TEST_BRIDGE names a file, serves the page and the
// bridge on 127.0.0.1 and writes "http://127.0.0.1:PORT/index.html?bridge=PORT&token=TOKEN" to that
// file (mode 0600); service events reach its clients too. Else null.
std::unique_ptr<TestBridge> StartTestBridge(Bridge& bridge, const FileTree& page, GtkShell& shell);

}  // namespace glintry::window
