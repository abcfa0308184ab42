// The market's control commands: install, remove, list and export through the service's market
// operations.
#include "app/app.h"
#include "app/control_arg.h"
#include "base/format.h"
#include "control/manage_args.h"

namespace glintry::app {

// Arguments are decoded before the service is called, so a request that fails to decode returns
// its error and never reaches the operation. Names are compared whole; one that matches no branch
// gets the final failure.
Status App::marketCmd(const std::string& name, const control::Request& req, const control::Send& send) {
  if (name == "market-export") {
    market::Share share;
    TRY_VOID(arg(name, req.Args, share));
    return control::SendValue(send, TRY(exportShare(share)));
  }
  if (name == "market-remove") {
    control::MarketRemoveArgs a;
    TRY_VOID(arg(name, req.Args, a));
    // Removal answers with its status alone; the other three commands send a value.
    return MarketRemove(a.ID);
  }
  if (name == "market-install") {
    market::Item it;
    TRY_VOID(arg(name, req.Args, it));
    return control::SendValue(send, TRY(installItem(it)));
  }
  if (name == "market-list") return control::SendValue(send, TRY(MarketInstalled()));
  return Fail(Error("market: want install, remove, list or export"));
}

}  // namespace glintry::app
