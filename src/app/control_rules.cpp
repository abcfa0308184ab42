// The alert-rule commands of the control socket: `rules` (list, on, off, try, export, import),
// `rule-add` and `rule-remove`. Every change is one settings edit, so the save's check guards it.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/control_arg.h"
#include "app/control_table.h"
#include "app/rule_id.h"
#include "base/format.h"
#include "base/unicode.h"
#include "control/manage_args.h"
#include "keysel/keysel.h"

namespace glintry::app {

namespace {

// The first rule named `which` in any letter case, or whose id is exactly `which`.
Result<settings::Rule*> rule(std::vector<settings::Rule>& rules, const std::string& which) {
  for (auto& r : rules) {
    if (text::EqualFold(r.Name, which) || r.ID == which) return &r;
  }
  return Fail(Errorf("no rule called %q: glintry-pro rules lists them", which));
}

// Appends the incoming rules; an empty id, or one a rule in the list already has (those appended
// just before included), is replaced by a fresh one.
void appendRules(std::vector<settings::Rule>& list, std::vector<settings::Rule> incoming) {
  std::set<std::string, std::less<>> taken;
  for (const auto& r : list) taken.insert(r.ID);
  for (auto& r : incoming) {
    while (r.ID.empty() || taken.contains(r.ID)) r.ID = newID();
    taken.insert(r.ID);
    list.push_back(std::move(r));
  }
}

}  // namespace

Status ctlRules(App& app, std::stop_token, const control::Request& req, const control::Send& send) {
  control::RulesArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  if (a.Action.empty() || a.Action == "list" || a.Action == "export") {
    return control::SendValue(send, app.Settings().Alerts);
  }
  if (a.Action == "on" || a.Action == "off") {
    return app.edit([&](settings::Settings& s) -> Status {
      TRY(rule(s.Alerts, a.Name))->On = a.Action == "on";
      return {};
    });
  }
  if (a.Action == "try") {
    settings::Settings s = app.Settings();
    return app.TryRule(*TRY(rule(s.Alerts, a.Name)));
  }
  if (a.Action == "import") {
    int64_t count = 0;
    TRY_VOID(app.edit([&](settings::Settings& s) -> Status {
      if (a.Replace.value_or(false)) s.Alerts.clear();
      appendRules(s.Alerts, std::move(a.Rules));
      count = static_cast<int64_t>(s.Alerts.size());
      return {};
    }));
    return control::SendValue(send, control::RuleCount{count});
  }
  return Fail(Error("rules: want list, on, off, try, export or import"));
}

Status ctlRuleAdd(App& app, std::stop_token, const control::Request& req, const control::Send& send) {
  control::RuleAddArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  settings::Rule& r = a.Rule;
  const keysel::Grid grid = app.Layout().Grid();
  std::vector<int64_t> leds = TRY(keysel::Keys(grid, a.Keys));
  std::string colour = TRY(keysel::Colour(a.Colour));
  r.Keys.clear();
  for (int64_t led : leds) r.Keys[led] = colour;
  if (r.Source.empty()) r.Source = "cli";
  if (r.Effect.empty()) r.Effect = "hold";
  r.ID = newID();
  TRY_VOID(app.edit([&](settings::Settings& s) -> Status {
    if (!r.Name.empty()) {
      for (const auto& other : s.Alerts) {
        if (text::EqualFold(other.Name, r.Name))
          return Fail(Errorf("there's already a rule called %q", r.Name));
      }
    }
    TRY_VOID(r.Check());
    s.Alerts.insert(s.Alerts.begin(), r);
    return {};
  }));
  return control::SendValue(send, r);
}

Status ctlRuleRemove(App& app, std::stop_token, const control::Request& req, const control::Send&) {
  control::NameArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  return app.edit([&](settings::Settings& s) -> Status {
    settings::Rule* found = TRY(rule(s.Alerts, a.Name));
    s.Alerts.erase(s.Alerts.begin() + (found - s.Alerts.data()));
    return {};
  });
}

}  // namespace glintry::app
