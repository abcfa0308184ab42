// The release check in the service: the daily task, the release it keeps, and opening its page.
#include "app/app.h"
#include "site/site.h"
#include "update/watch.h"

namespace glintry::app {

std::string App::siteBase() const { return opts_.site.empty() ? std::string(site::kBaseURL) : opts_.site; }

void App::watchUpdates(std::stop_token stop) {
  update::Watch(stop, clock_,
                {.feed = update::FeedURL(siteBase()),
                 .version = opts_.version,
                 .built = opts_.built,
                 .enabled = [this] { return checkUpdates_.load(); },
                 .found =
                     [this](const update::Release& r) {
                       latest_.store(std::make_shared<const update::Release>(r));
                       ui_->EmitValue(events::kUpdate, r);
                       trayChanged();
                     }});
}

std::optional<update::Release> App::Update() {
  auto r = latest_.load();
  if (!r) return std::nullopt;
  return *r;
}

Status App::OpenUpdate() {
  auto r = latest_.load();
  // Only the site's own pages: the feed is outside input, and its address goes to the browser.
  if (!r || !r->URL.starts_with(siteBase() + "/")) return {};
  return ui_->OpenURL(r->URL);
}

}  // namespace glintry::app
