// The `settings` command of the control socket: reading and changing single settings by the dotted
// path of their JSON keys, and importing a settings file or pasted settings.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/control_arg.h"
#include "app/control_table.h"
#include "app/import.h"
#include "base/format.h"
#include "control/manage_args.h"
#include "settings/import.h"

namespace glintry::app {

namespace {

using control::SettingsArgs;

// Puts a tree in the form a reader that keeps objects as tables and numbers as doubles would give
// it back: members sorted by key (the last of a repeated key wins), numbers in their shortest
// double form. A number too large for a double fails.
Status normalise(json::Value& v) {
  using Type = json::Value::Type;
  if (v.type == Type::kNumber) {
    double d = 0;
    auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
    if (ec == std::errc::result_out_of_range) return Fail(Errorf("json: number %s is out of range", v.text));
    if (ec != std::errc() || end != v.text.data() + v.text.size()) {
      return Fail(Errorf("json: invalid number %s", v.text));
    }
    v.text = json::FormatFloat(d);
  } else if (v.type == Type::kArray) {
    for (auto& e : v.items) TRY_VOID(normalise(e));
  } else if (v.type == Type::kObject) {
    std::vector<json::Member> kept;
    for (auto it = v.members.rbegin(); it != v.members.rend(); ++it) {
      if (std::ranges::none_of(kept, [&](const json::Member& m) { return m.key == it->key; })) {
        kept.push_back(std::move(*it));
      }
    }
    std::ranges::stable_sort(kept, {}, &json::Member::key);
    for (auto& m : kept) TRY_VOID(normalise(m.value));
    v.members = std::move(kept);
  }
  return {};
}

Result<json::Value> parsed(std::string_view text) {
  json::Value v = TRY(json::Parse(text));
  TRY_VOID(normalise(v));
  return v;
}

// The settings as that tree; keys the file leaves out when empty are absent from it.
Result<json::Value> view(const settings::Settings& s) { return parsed(json::Write(s)); }

json::Value* member(json::Value& object, std::string_view key) {
  if (object.type != json::Value::Type::kObject) return nullptr;
  for (auto& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::vector<std::string_view> pieces(std::string_view key) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t dot = key.find('.');
    out.push_back(key.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    key.remove_prefix(dot + 1);
  }
}

// The member that `key` names; lists are not indexed, so every step goes through an object.
Result<json::Value*> walk(json::Value& root, const std::string& key) {
  json::Value* at = &root;
  for (auto piece : pieces(key)) {
    at = member(*at, piece);
    if (at == nullptr) return Fail(Errorf("no setting %q", key));
  }
  return at;
}

Status get(App& app, const SettingsArgs& a, const control::Send& send) {
  json::Value root = TRY(view(app.Settings()));
  const std::string key = a.Key.value_or("");
  if (key.empty()) return control::SendValue(send, root);
  return control::SendValue(send, *TRY(walk(root, key)));
}

// The whole settings are rebuilt from the changed tree into an empty record, so a value of the
// wrong kind fails here and only the checks of the save decide the rest.
Status set(App& app, const SettingsArgs& a) {
  auto lock = app.LockEdits();
  json::Value root = TRY(view(app.Settings()));
  const std::string key = a.Key.value_or("");
  json::Value* at = TRY(walk(root, key));
  auto value = parsed(a.Value.text);
  if (!value) return Fail(Errorf("%s: %w", key, value.error()));
  *at = std::move(*value);
  json::Writer w;
  w.WriteValue(root);
  settings::Settings next{};
  if (auto read = json::Read(w.Take(), next); !read) return Fail(Errorf("%s: %w", key, read.error()));
  return app.Save(next);
}

Status import(App& app, const SettingsArgs& a, const control::Send& send) {
  auto lock = app.LockEdits();
  const settings::Settings current = app.Settings();
  std::optional<std::vector<std::string>> notes;
  const std::string text = a.Text.value_or("");
  if (settings::IsFile(text)) {
    settings::Imported restored = TRY(settings::Restore(text, current));
    TRY_VOID(app.Save(restored.settings));
    if (!restored.notes.empty()) notes = std::move(restored.notes);
  } else {
    Imported imported = TRY(importData(text, "pasted settings", current));
    TRY_VOID(app.Save(imported.Settings));
    notes = std::move(imported.Notes);
  }
  return control::SendValue(send, notes);
}

}  // namespace

Status ctlSettings(App& app, std::stop_token, const control::Request& req, const control::Send& send) {
  SettingsArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  if (a.Action.empty() || a.Action == "get" || a.Action == "export") return get(app, a, send);
  if (a.Action == "set") return set(app, a);
  if (a.Action == "import") return import(app, a, send);
  return Fail(Error("settings: want get, set, export or import"));
}

}  // namespace glintry::app
