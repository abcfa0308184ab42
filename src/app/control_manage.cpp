// The management commands of the control socket: the table that `manage` looks names up in, and the
// commands that open and quit the application, reset parts of the settings, set the theme, read the
// history, the key map, the system sample and the devices, and manage the web-hook services and
// the saved key map.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/control_arg.h"
#include "app/control_table.h"
#include "base/format.h"
#include "control/manage_args.h"
#include "diag/log.h"

namespace glintry::app {

namespace {

using Req = control::Request;
using Send = control::Send;

Status ctlOpen(App& app, std::stop_token, const Req&, const Send&) {
  app.Open();
  return {};
}

// The answer goes out first; only once the client has it does the shell begin to end the run. The
// shell's Quit only queues the end on its main loop, so this request still finishes normally.
Status ctlQuit(App& app, std::stop_token, const Req&, const Send& send) {
  TRY_VOID(control::SendValue(send, control::Quitting{}));
  app.Quit();
  return {};
}

// Puts one part back to its defaults. "all" keeps what the user made and can't get back from the
// defaults: the alert rules, the saved key maps, and the painted and installed scenes (which the
// market's install record points at).
Status ctlReset(App& app, std::stop_token, const Req& req, const Send&) {
  control::PartArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  static constexpr std::array<std::string_view, 6> parts{"equaliser", "system",     "focus",
                                                         "typing",    "appearance", "all"};
  if (std::ranges::find(parts, a.Part) == parts.end()) {
    return Fail(Error("reset: want equaliser, system, focus, typing, appearance or all"));
  }
  return app.edit([&](settings::Settings& s) -> Status {
    settings::Settings d = settings::Default();
    if (a.Part == "equaliser") {
      s.Equaliser = std::move(d.Equaliser);
    } else if (a.Part == "system") {
      s.System = std::move(d.System);
    } else if (a.Part == "focus") {
      s.Focus = std::move(d.Focus);
    } else if (a.Part == "typing") {
      s.Typing = std::move(d.Typing);
    } else if (a.Part == "appearance") {
      s.Theme = d.Theme;
      s.Palette = d.Palette;
      s.Surprise = d.Surprise;
      s.MatchKeyboard = d.MatchKeyboard;
    } else {
      d.Alerts = std::move(s.Alerts);
      d.Maps = std::move(s.Maps);
      d.Ambient.Mine = std::move(s.Ambient.Mine);
      d.Ambient.Market = std::move(s.Ambient.Market);
      s = std::move(d);
    }
    return {};
  });
}

Status ctlRetry(App& app, std::stop_token, const Req&, const Send&) {
  app.Retry();
  return {};
}

Status ctlDebug(App&, std::stop_token, const Req& req, const Send& send) {
  control::DoArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  return control::SendValue(send, TRY(diag::DebugCommand(a.Do)));
}

std::string paletteIDs() {
  std::string out;
  for (const auto& p : settings::Palettes()) out += (out.empty() ? "" : ", ") + p.ID;
  return out;
}

Status ctlTheme(App& app, std::stop_token, const Req& req, const Send& send) {
  control::Theme a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  control::Theme saved;
  TRY_VOID(app.edit([&](settings::Settings& s) -> Status {
    if (!a.Palette.empty()) {
      const auto& all = settings::Palettes();
      if (std::ranges::none_of(all, [&](const settings::Palette& p) { return p.ID == a.Palette; })) {
        return Fail(Errorf("no theme %q: want one of %s", a.Palette, paletteIDs()));
      }
      s.Palette = a.Palette;
      s.Surprise = false;
    }
    if (!a.Scheme.empty()) s.Theme = a.Scheme;
    saved = {s.Palette, s.Theme};
    return {};
  }));
  return control::SendValue(send, saved);
}

Status ctlEvents(App& app, std::stop_token, const Req&, const Send& send) {
  return control::SendValue(send, app.Recent());
}

Status ctlLayout(App& app, std::stop_token, const Req&, const Send& send) {
  return control::SendValue(send, app.Layout());
}

Status ctlSystem(App& app, std::stop_token, const Req&, const Send& send) {
  return control::SendValue(send, app.System());
}

Status ctlDevices(App& app, std::stop_token, const Req&, const Send& send) {
  return control::SendValue(send, app.Devices());
}

Status ctlServices(App& app, std::stop_token, const Req&, const Send& send) {
  return control::SendValue(send, app.Services());
}

// The first service whose kind or id is `which`.
Result<ServiceStatus> service(App& app, const std::string& which) {
  for (auto& s : app.Services()) {
    if (s.Kind == which || s.ID == which) return std::move(s);
  }
  return Fail(Errorf("%s isn't connected: glintry-pro services lists what is", which));
}

Status ctlWebhook(App& app, std::stop_token, const Req& req, const Send& send) {
  control::WebhookArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  for (const auto& s : app.Services()) {
    if (s.Kind != "webhook") continue;
    if (a.Action == "test") return app.TestService(s.ID);
    return control::SendValue(send, s);
  }
  return Fail(Error("there's no any-webhook address yet: add one on the Connections page"));
}

Status ctlConnect(App& app, std::stop_token, const Req& req, const Send& send) {
  control::KindArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  return control::SendValue(send, TRY(app.AddService(a.Kind)));
}

Status ctlDisconnect(App& app, std::stop_token, const Req& req, const Send&) {
  control::KindArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  return app.RemoveService(TRY(service(app, a.Kind)).ID);
}

Status ctlWebhookSecret(App& app, std::stop_token, const Req& req, const Send&) {
  control::OnOff a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  return app.RequireSecret(TRY(service(app, "webhook")).ID, a.On);
}

Status ctlMapSave(App& app, std::stop_token, const Req& req, const Send&) {
  std::vector<std::vector<int64_t>> rows;
  TRY_VOID(arg(req.Cmd, req.Args, rows));
  return app.SaveMap(rows);
}

Status ctlMapForget(App& app, std::stop_token, const Req&, const Send&) { return app.ForgetMap(); }

constexpr ManageRow kRows[] = {
    {"open", ctlOpen},
    {"quit", ctlQuit},
    {"reset", ctlReset},
    {"retry", ctlRetry},
    {"watch", ctlWatch},
    {"debug", ctlDebug},
    {"rules", ctlRules},
    {"theme", ctlTheme},
    {"events", ctlEvents},
    {"layout", ctlLayout},
    {"system", ctlSystem},
    {"webhook", ctlWebhook},
    {"connect", ctlConnect},
    {"devices", ctlDevices},
    {"services", ctlServices},
    {"settings", ctlSettings},
    {"map-save", ctlMapSave},
    {"rule-add", ctlRuleAdd},
    {"disconnect", ctlDisconnect},
    {"map-forget", ctlMapForget},
    {"rule-remove", ctlRuleRemove},
    {"webhook-secret", ctlWebhookSecret},
};

}  // namespace

std::span<const ManageRow> ManageRows() { return kRows; }

Status App::manage(std::stop_token stop, const control::Request& req, const control::Send& send) {
  for (auto rows : {ManageRows(), MarketRows()}) {
    for (const auto& row : rows) {
      if (row.name == req.Cmd) return row.run(*this, std::move(stop), req, send);
    }
  }
  return Fail(Errorf("glintry Pro doesn't know %q; is glintry-pro newer than the app?", req.Cmd));
}

}  // namespace glintry::app
