// Builds without the test bridge.
#include "window/test_bridge.h"

namespace glintry::window {

std::unique_ptr<TestBridge> StartTestBridge(Bridge&, const FileTree&, GtkShell&) { return nullptr; }

}  // namespace glintry::window
