// The service's side of the control socket: opening it at start-up with the command handler.
#include "app/app.h"
#include "base/log.h"
#include "control/server.h"

namespace glintry::app {

void App::openControl() {
  auto path = control::SocketPath();
  if (!path) {
    log::Printf("%v", path.error());
    return;
  }
  auto server =
      control::Listen(stop_.get_token(), *path,
                      [this](std::stop_token stop, const control::Request& req, const control::Send& send) {
                        return control(std::move(stop), req, send);
                      });
  if (!server) {
    log::Printf("the command line can't reach the app: %v", server.error());
    return;
  }
  control_ = std::move(*server);
}

}  // namespace glintry::app
