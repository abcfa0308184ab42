// The service's market operations: listing and fetching with the built-in items to fall back on,
// install, update and removal against the settings store, export and the item file.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/app.h"
#include "app/rule_id.h"
#include "base/format.h"
#include "base/log.h"
#include "base/posix.h"
#include "diag/tasks.h"
#include "site/site.h"

namespace glintry::app {

namespace {

using namespace std::chrono_literals;

// How long the window waits for the market's listing and for one item.
constexpr auto kListWait = 10s;
constexpr auto kItemWait = 15s;
constexpr mode_t kItemFileMode = 0644;
constexpr std::string_view kItemExtension = ".glintry";

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which plain char can give for
  // bytes outside ASCII.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The built-in items as listing rows: of the type (when one is given) and holding the words as
// one piece in their id, name and description.
std::vector<market::Summary> builtIn(const std::string& type, const std::string& words) {
  const std::string want = lower(words);
  std::vector<market::Summary> out;
  for (const auto& it : market::Defaults()) {
    if (!type.empty() && it.Type != type) continue;
    // The fields are joined by spaces, so a match may run from one into the next: "DE SEA" finds
    // an item with the id "tide" and the name "Sea Glow". Empty words match every item.
    if (!want.empty() && lower(it.ID + " " + it.Name + " " + it.Description).find(want) == std::string::npos)
      continue;
    market::Summary row;
    row.ID = it.ID;
    row.Type = it.Type;
    row.Name = it.Name;
    row.Author = it.Author;
    row.Description = it.Description;
    row.Version = it.Version;
    row.Official = true;
    out.push_back(std::move(row));
  }
  return out;
}

std::string itemText(const market::Item& it) { return json::Write(it, /*indent=*/true) + "\n"; }

// Gives a position in the caller's own list, so the record can be replaced or erased there; end()
// when the id is absent. Erasing from or adding to the list makes the position invalid.
auto byID(std::vector<market::Installed>& list, const std::string& id) {
  return std::ranges::find_if(list, [&](const market::Installed& r) { return r.ID == id; });
}

}  // namespace

keysel::Grid App::grid() { return eng_->Layout().Grid(); }

Result<market::Shared> App::ShareItem(const market::Share& req) { return exportShare(req); }

Result<market::Shared> App::exportShare(const market::Share& in) {
  market::Share req = in;
  if (req.Type == "map" && req.Keyboard.empty()) req.Keyboard = eng_->KeyboardName();
  const settings::Settings s = saved_.Get();
  // An ambient share always has its credit worked out here, replacing whatever the request held. A
  // painted animation's own source goes before the ambient item set in the settings.
  if (req.Type == "ambient") {
    std::string from = s.Ambient.Item;
    if (auto [painted, ok] = s.Ambient.Animation(); ok) from = painted.From;
    req.BasedOn = credit(from);
  }
  auto [shared, err] = market::Export(s, req, grid());
  if (err) return Fail(*err);
  return shared;
}

// Looks the id up among the installed records. An empty id, an unknown one or records that can't
// be read all give no credit, so the export goes on without one.
std::optional<market::Credit> App::credit(const std::string& id) {
  if (id.empty()) return std::nullopt;
  auto records = MarketInstalled();
  if (!records) return std::nullopt;
  for (const auto& r : *records) {
    if (r.ID == id) return market::Credit{r.ID, r.Name, r.Author};
  }
  return std::nullopt;
}

Result<std::string> App::SaveItem(const market::Item& it) {
  TRY_VOID(it.Check());
  std::string path = TRY(opts_.shell->SaveFile(SaveDialog{.title = "Save item",
                                                          .name = it.ID + std::string(kItemExtension),
                                                          .filter = "glintry items",
                                                          .pattern = "*" + std::string(kItemExtension)}));
  // An empty path is a cancelled dialog; it goes back as a success, so the caller must test for it
  // before reporting a saved file.
  if (path.empty()) return path;
  // A name typed without the extension gains it: "wave" becomes "wave.glintry", and "wave.json"
  // becomes "wave.json.glintry".
  if (!path.ends_with(kItemExtension)) path += kItemExtension;
  auto fd = TRY(posix::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kItemFileMode));
  TRY_VOID(posix::WriteAll(fd.get(), itemText(it), path));
  // Closed by hand because some write errors surface only at close, and a destructor could not
  // return them.
  TRY_VOID(fd.Close(path));
  return path;
}

Result<std::string> App::ItemText(const market::Item& it) { return itemText(it); }

Status App::OpenPublish() { return ui_->OpenURL(site::Server() + "/market/publish/"); }

Status App::OpenLink(const std::string& link) {
  if (!link.starts_with("https://")) return Fail(Errorf("%q isn't an https link", link));
  return ui_->OpenURL(link);
}

// Any failure of the listing, a timeout included, falls back to the built-in rows marked offline.
// Those rows keep the type and word filters but ignore `sort`.
app::Catalogue App::MarketList(const std::string& type, const std::string& sort, const std::string& words) {
  auto rows = market::List(stop_.get_token(), kListWait, type, sort, words);
  if (rows) return {std::move(*rows), false};
  return {builtIn(type, words), true};
}

Result<app::MarketItem> App::MarketItem(const std::string& id) {
  auto got = market::Fetch(stop_.get_token(), kItemWait, id);
  // This error must come before the fallback, or a built-in item with the same id would hide that
  // the market's answer was unsigned.
  if (!got && got.error().Is(market::ErrUnsigned())) return Fail(got.error());
  if (got && got->found) return app::MarketItem{std::move(got->item), true};
  // Reached both when the market has no such item and when the fetch failed; only without a
  // built-in item do the two cases get different errors.
  if (auto [it, ok] = market::Default(id); ok) return app::MarketItem{std::move(it), false};
  if (!got) return Fail(Errorf("can't reach the marketplace: %w", got.error()));
  return Fail(Errorf("no item %q", id));
}

Result<std::vector<market::Installed>> App::MarketInstalled() {
  const std::string path = TRY(market::Path());
  return market::Load(path);
}

Result<market::Installed> App::MarketInstall(const app::MarketItem& mi) {
  market::Installed rec = TRY(installItem(mi.Item));
  if (mi.FromMarket) {
    // Counted only after the install succeeded, and in the background so the caller doesn't wait
    // for it. The id is copied because the task may outlive `mi`.
    spawnMarket("install count", [id = mi.Item.ID] { market::Count(id); });
  }
  return rec;
}

Result<market::Installed> App::installItem(const market::Item& it) {
  MarketStopTry();
  TRY_VOID(it.Check());
  // Held from reading the records and settings until both are written, so that an edit made in
  // between isn't overwritten with older values.
  std::lock_guard lock(saved_.Edits());
  const std::string path = TRY(market::Path());
  std::vector<market::Installed> list = TRY(market::Load(path));
  // Copied before the list changes, because saveRecorded needs the earlier records if the settings
  // can't be saved.
  const std::vector<market::Installed> old = list;
  settings::Settings s = saved_.Get().Clone();
  const keysel::Grid g = grid();
  // A pack over an installed pack is updated in place. Any other repeat is removed and installed
  // anew, but only in the working copies, so if the install fails neither the records nor the
  // settings on disk have changed.
  if (auto at = byID(list, it.ID); at != list.end()) {
    if (at->Type == "pack" && it.Type == "pack") {
      market::Updating up = TRY(market::Update(s, *at, it, g, newID, clock()));
      *at = up.record;
      TRY_VOID(saveRecorded(path, old, list, up.settings));
      return up.record;
    }
    s = TRY(market::Remove(s, *at));
    list.erase(at);
  }
  market::Installation made = TRY(market::Install(s, it, g, newID, clock()));
  list.push_back(made.record);
  TRY_VOID(saveRecorded(path, old, list, made.settings));
  return made.record;
}

// Writes two stores that must agree: records first, then settings. If the settings fail, the old
// records are put back and the settings' error is returned; a failure to put them back is only
// logged. Callers hold the edits lock throughout.
Status App::saveRecorded(const std::string& path, const std::vector<market::Installed>& old,
                         const std::vector<market::Installed>& next, const settings::Settings& s) {
  TRY_VOID(market::Save(path, next));
  auto saved = Save(s);
  if (saved) return {};
  if (auto back = market::Save(path, old); !back) log::Printf("putting back %s: %v", path, back.error());
  return saved;
}

Result<market::Changes> App::MarketUpdatePlan(const app::MarketItem& mi) {
  std::vector<market::Installed> list = TRY(MarketInstalled());
  auto at = byID(list, mi.Item.ID);
  if (at == list.end()) return Fail(Errorf("%s isn't installed", mi.Item.Name));
  // Runs the same update as an install but on copies, and keeps only the list of changes; nothing
  // is saved.
  market::Updating up = TRY(market::Update(saved_.Get().Clone(), *at, mi.Item, grid(), newID, clock()));
  return up.changes;
}

Status App::MarketRemove(const std::string& id) {
  std::lock_guard lock(saved_.Edits());
  const std::string path = TRY(market::Path());
  std::vector<market::Installed> list = TRY(market::Load(path));
  auto at = byID(list, id);
  if (at == list.end()) return Fail(Errorf("%s isn't installed: glintry-pro market list shows what is", id));
  // Must come before the erase below, which invalidates `at`.
  settings::Settings s = TRY(market::Remove(saved_.Get().Clone(), *at));
  const std::vector<market::Installed> old = list;
  list.erase(at);
  return saveRecorded(path, old, list, s);
}

void App::spawnMarket(std::string name, std::function<void()> task) {
  // Shared by the thread and its list entry, so the flag stays valid when the entry is moved
  // within the vector or swapped out of it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(marketMu_);
  // Erasing an entry joins its thread. Only those that have set their flag go, so the join waits
  // for no more than a thread's last steps.
  std::erase_if(marketTasks_, [](const MarketTask& t) { return t.done->load(); });
  marketTasks_.push_back({done, std::jthread([name = std::move(name), task = std::move(task), done] {
                            diag::Task named(name);
                            task();
                            done->store(true);
                          })});
}

void App::endMarket() {
  MarketStopTry();
  std::vector<MarketTask> tasks;
  {
    std::lock_guard lock(marketMu_);
    // The swapped-out threads are joined when `tasks` is destroyed at the end. Their functions
    // take no stop token, so each one runs to its end first.
    tasks.swap(marketTasks_);
  }
  // Joined here, outside the lock: a try's timer may still be ending its try.
}

}  // namespace glintry::app
