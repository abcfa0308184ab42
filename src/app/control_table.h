// The management half of the control socket's command table: each row a command name and the
// function that serves it. `App::manage` looks a name up in every table below, in order, and
// answers a name that none holds.
#pragma once

#include <span>
#include <stop_token>
#include <string_view>

#include "base/error.h"
#include "control/wire.h"

namespace glintry::app {

class App;

// Serves one request through the service's public operations.
using ManageFn = Status (*)(App& app, std::stop_token stop, const control::Request& req,
                            const control::Send& send);

struct ManageRow {
  std::string_view name;
  ManageFn run;
};

// open, quit, reset, retry, watch, debug, rules, theme, events, layout, system, webhook, connect,
// devices, services, settings, map-save, rule-add, disconnect, map-forget, rule-remove and
// webhook-secret (control_manage.cpp).
std::span<const ManageRow> ManageRows();

// The market's rows: market-install, market-remove, market-list and market-export
// (control_market_rows.cpp).
std::span<const ManageRow> MarketRows();

// The commands' functions, by the file that holds them.
Status ctlWatch(App& app, std::stop_token stop, const control::Request& req, const control::Send& send);
Status ctlRules(App& app, std::stop_token stop, const control::Request& req, const control::Send& send);
Status ctlRuleAdd(App& app, std::stop_token stop, const control::Request& req, const control::Send& send);
Status ctlRuleRemove(App& app, std::stop_token stop, const control::Request& req, const control::Send& send);
Status ctlSettings(App& app, std::stop_token stop, const control::Request& req, const control::Send& send);

}  // namespace glintry::app
