// The hook editors of the JSON tools (Claude Code, Gemini CLI, Cursor): the application's entries
// go at the end of each event's list; the user's entries are never touched.
#include "agents/editors.h"
#include "base/format.h"

namespace glintry::agents {

const Error errManual = Error::Sentinel("add the hook by hand");

Error manualError(std::string why) { return Error::Wrap(std::move(why), errManual); }

namespace {

using Type = json::Value::Type;

json::Value text(std::string_view s) {
  json::Value v;
  v.type = Type::kString;
  v.text = s;
  return v;
}

json::Value list(std::vector<json::Value> items) {
  json::Value v;
  v.type = Type::kArray;
  v.items = std::move(items);
  return v;
}

json::Value object(std::vector<json::Member> members) {
  json::Value v;
  v.type = Type::kObject;
  v.members = std::move(members);
  return v;
}

// A JSON null counts as missing, so set() replaces a "hooks": null or a null event list instead of
// refusing it, and unset() has nothing to take out of a null "hooks".
bool absent(const json::Value* v) { return v == nullptr || v->IsNull(); }

// The type is tested first because a user's list may hold strings, numbers or other values that
// have no members.
const json::Value* find(const json::Value& object, std::string_view key) {
  return object.type == Type::kObject ? object.Find(key) : nullptr;
}

}  // namespace

json::Value claudeGroup(std::string_view command) {
  // The command sits one level down, so ours() is false for the group itself; strip() and has()
  // must look into its "hooks" list to find it.
  return object({{"hooks", list({object({{"type", text("command")}, {"command", text(command)}})})}});
}

json::Value geminiGroup(std::string_view command) {
  return object(
      {{"matcher", text("*")},
       {"hooks",
        list({object({{"name", text("glintry")}, {"type", text("command")}, {"command", text(command)}})})}});
}

json::Value cursorEntry(std::string_view command) { return object({{"command", text(command)}}); }

const jsonHooks& claudeHooks() {
  static const jsonHooks hooks{
      {{"UserPromptSubmit", "working"}, {"Notification", "waiting"}, {"Stop", "done"}}, claudeGroup, false};
  return hooks;
}

const jsonHooks& geminiHooks() {
  static const jsonHooks hooks{
      {{"BeforeAgent", "working"}, {"Notification", "waiting"}, {"AfterAgent", "done"}}, geminiGroup, false};
  return hooks;
}

const jsonHooks& cursorHooks() {
  // Cursor's entries carry the command directly, without an inner list, and no event here sends
  // "waiting".
  static const jsonHooks hooks{{{"beforeSubmitPrompt", "working"}, {"stop", "done"}}, cursorEntry, true};
  return hooks;
}

bool ours(const json::Value& entry) {
  const json::Value* command = find(entry, "command");
  return command != nullptr && command->type == Type::kString &&
         command->text.find(kMarker) != std::string::npos;
}

std::vector<json::Value> strip(const std::vector<json::Value>& entries) {
  std::vector<json::Value> out;
  for (const json::Value& entry : entries) {
    if (ours(entry)) continue;
    const json::Value* inner = find(entry, "hooks");
    if (inner == nullptr || inner->type != Type::kArray) {
      out.push_back(entry);
      continue;
    }
    // With one application hook and one user hook inside, one of two is kept and the group is
    // copied with the shorter list; with the application's hook alone, none is kept and the group
    // is dropped.
    std::vector<json::Value> kept = strip(inner->items);
    // Comparing the counts first also keeps a user's group whose "hooks" list was empty from the
    // start (0 equals 0).
    if (kept.size() == inner->items.size()) {
      out.push_back(entry);
    } else if (!kept.empty()) {
      json::Value shorter = entry;
      put(shorter, "hooks", list(std::move(kept)));
      out.push_back(std::move(shorter));
    }
    // A group left without hooks of its own goes with the application's.
  }
  return out;
}

// Old entries are stripped before the fresh one is added, so a repeated call leaves one entry per
// event and picks up a changed command line. All edits are made to a parsed copy, so a refusal
// halfway through the events yields no partial content.
Result<std::string> jsonHooks::set(std::string_view content, const Command& command) const {
  auto parsed = parse(content);
  if (!parsed) return Fail(manualError("its settings file " + parsed.error().Message()));
  json::Value root = std::move(*parsed);

  json::Value hooks = object({});
  if (const json::Value* old = get(root, "hooks"); !absent(old)) {
    if (old->type != Type::kObject) return Fail(manualError("its \"hooks\" isn't an object"));
    hooks = *old;
  } else if (version && absent(get(root, "version"))) {
    json::Value one;
    one.type = Type::kNumber;
    one.text = "1";
    // Added before "hooks" is put back, so in an empty file "version" is written first. A version
    // the user already has is left as it is.
    put(root, "version", std::move(one));
  }

  for (const auto& [event, state] : events) {
    std::vector<json::Value> entries;
    if (const json::Value* old = get(hooks, event); !absent(old)) {
      if (old->type != Type::kArray) return Fail(manualError(Sprintf("its %s hooks aren't a list", event)));
      entries = strip(old->items);
    }
    entries.push_back(group(command(state)));
    // An event already present keeps its place among the others; a new one goes to the end, in the
    // order of `events`.
    put(hooks, event, list(std::move(entries)));
  }
  put(root, "hooks", std::move(hooks));
  return format(root);
}

Result<std::string> jsonHooks::unset(std::string_view content) const {
  json::Value root = TRY(parse(content));
  json::Value* hooks = get(root, "hooks");
  // Returned as it came, since format() would lay the file out anew.
  if (absent(hooks)) return std::string(content);
  if (hooks->type != Type::kObject) return Fail(Error("its \"hooks\" isn't an object"));
  for (const auto& [event, state] : events) {
    json::Value* entries = get(*hooks, event);
    // Where set() refuses an event that isn't a list, removal passes over it: it can hold no entry
    // that set() wrote.
    if (entries == nullptr || entries->type != Type::kArray) continue;
    std::vector<json::Value> kept = strip(entries->items);
    // An event list that was already empty is taken out here too.
    if (kept.empty()) {
      del(*hooks, event);
    } else {
      entries->items = std::move(kept);
    }
  }
  // `hooks` points into root's members, so it must not be used after this. A "version" that set()
  // added stays in the file.
  if (hooks->members.empty()) del(root, "hooks");
  return format(root);
}

// One entry under one event is enough, so true doesn't mean that every event is set up. Unreadable
// content counts as not having the hook.
bool jsonHooks::has(std::string_view content) const {
  auto root = parse(content);
  if (!root) return false;
  const json::Value* hooks = root->Find("hooks");
  if (hooks == nullptr || hooks->type != Type::kObject) return false;
  for (const auto& [event, state] : events) {
    const json::Value* entries = hooks->Find(event);
    if (entries == nullptr || entries->type != Type::kArray) continue;
    for (const json::Value& entry : entries->items) {
      if (ours(entry)) return true;
      const json::Value* inner = find(entry, "hooks");
      if (inner == nullptr || inner->type != Type::kArray) continue;
      for (const json::Value& hook : inner->items) {
        if (ours(hook)) return true;
      }
    }
  }
  return false;
}

}  // namespace glintry::agents
