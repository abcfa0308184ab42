// The settings store and the service's settings operations: reading, live preview, editing and
// saving.
#include "app/store.h"

#include <chrono>

#include "app/app.h"
#include "app/merge.h"
#include "base/log.h"
#include "capture/source.h"
#include "layout/map.h"
#include "maps/internal.h"
#include "settings/file.h"

namespace glintry::app {

settings::Settings Store::Get() {
  std::lock_guard lock(mu_);
  return set_;
}

std::string Store::Plays() {
  std::lock_guard lock(mu_);
  return set_.Plays;
}

void Store::Put(settings::Settings s) {
  std::lock_guard lock(mu_);
  set_ = std::move(s);
}

// The write comes first: when it fails, Put is not reached and memory still matches the settings
// last kept.
Status Store::Save(const settings::Settings& s) {
  TRY_VOID(settings::Save(path_, s));
  Put(s);
  return {};
}

settings::Settings App::Settings() { return saved_.Get(); }

settings::Settings App::Defaults() { return settings::Default(); }

std::vector<settings::Field> App::Schema() {
  std::vector<std::string> devices;
  if (auto listed = capture::Devices(); listed) {
    devices = std::move(*listed);
  } else {
    // A failed listing is only logged; the schema is still built, with an empty device list.
    log::Printf("listing audio devices: %v", listed.error());
  }
  return settings::Schema(layout::Builtin(maps::internal::FS()), devices);
}

// Leaves saved_ and the file alone, so Save can still fetch the settings in force after a preview.
// Without an engine only the check is done.
Status App::Apply(const settings::Settings& s) {
  TRY_VOID(s.Check());
  if (!eng_) return {};
  eng_->SetTyping(s.Typing);
  eng_->SetAmbient(s.Ambient);
  TRY_VOID(eng_->SetPlays(s.Plays));
  return eng_->Apply(s.Keyboard());
}

// Needs eng_ to be set. It stops at the first refusal with the earlier setters already applied,
// which is why Save pushes the old settings in full afterwards.
Status App::push(const settings::Settings& s) {
  eng_->SetMaps(s.Maps);
  eng_->SetRules(s.Alerts);
  TRY_VOID(eng_->SetSystem(s.System));
  TRY_VOID(eng_->SetPlays(s.Plays));
  eng_->SetFocus(s.Focus);
  eng_->SetTyping(s.Typing);
  eng_->SetAmbient(s.Ambient);
  eng_->SetTransitions(s.Transitions);
  return {};
}

Status App::Save(const settings::Settings& s) {
  TRY_VOID(s.Check());
  std::lock_guard lock(saveMu_);
  if (eng_) {
    // The engine takes the settings before the file, so a refused hand-over or write gives it back
    // the settings in force: the keyboard never plays settings that were not kept.
    const settings::Settings before = saved_.Get();
    Status kept = push(s);
    // Each step runs only if the one before succeeded, so the file is written last, after the
    // engine has accepted everything.
    if (kept) kept = eng_->Apply(s.Keyboard());
    if (kept) kept = saved_.Save(s);
    if (!kept) {
      // A failure while going back is only logged; the caller gets the error that refused the
      // save.
      Status back = push(before);
      if (back) back = eng_->Apply(before.Keyboard());
      if (!back) log::Printf("giving the engine back the settings in force: %v", back.error());
      return kept;
    }
  } else {
    TRY_VOID(saved_.Save(s));
  }
  // Reached only once the settings are kept, and still under saveMu_, so two saves announce
  // themselves in the order they were written.
  checkUpdates_.store(s.CheckUpdates);
  ui_->EmitValue(events::kSettings, s);
  trayChanged();
  return {};
}

// The edit lock spans the read, the change and the save, so no other edit slips in between. An
// error from change drops the copy. The mutex isn't recursive: change must not call edit.
Status App::edit(const std::function<Status(settings::Settings&)>& change) {
  std::lock_guard lock(saved_.Edits());
  settings::Settings copy = saved_.Get().Clone();
  TRY_VOID(change(copy));
  return Save(copy);
}

// The merge runs against the settings read under the edit lock, not against what the caller last
// saw. An error from merge leaves the lambda, then edit, and nothing is saved.
Result<settings::Settings> App::SaveChanges(const settings::Settings& base, const settings::Settings& next) {
  settings::Settings merged;
  TRY_VOID(edit([&](settings::Settings& theirs) -> Status {
    merged = TRY(merge(base, next, theirs));
    theirs = merged;
    return {};
  }));
  return merged;
}

Result<std::optional<Imported>> App::ImportFile() {
  auto chosen = TRY(opts_.shell->OpenFile("Import settings"));
  // A cancelled dialog is a success without a value, not an error.
  if (!chosen) return std::optional<Imported>{};
  return std::optional<Imported>(TRY(importPath(*chosen, saved_.Get())));
}

Result<Imported> App::ImportText(const std::string& text) {
  return importData(text, "pasted settings", saved_.Get());
}

}  // namespace glintry::app
