// The market's rows of the management table, each handed with its name to the market's command
// handler.
#include "app/app.h"
#include "app/control_table.h"

namespace glintry::app {

namespace {

Status market(App& app, std::stop_token, const control::Request& req, const control::Send& send) {
  return app.marketCmd(req.Cmd, req, send);
}

constexpr ManageRow kRows[] = {
    {"market-install", market},
    {"market-remove", market},
    {"market-list", market},
    {"market-export", market},
};

}  // namespace

std::span<const ManageRow> MarketRows() { return kRows; }

}  // namespace glintry::app
