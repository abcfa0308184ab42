// The web-hook services: stored relay addresses, one relay task each, their events on the alert
// road, and adding, removing, switching and testing them.
#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "base/format.h"
#include "base/log.h"

namespace glintry::app {

namespace {

// The kinds a service may be made as, as the relay knows them.
constexpr std::string_view kCredentialVariable = "RELAY_TOKEN";

std::string credentialFromEnvironment() {
  const char* v = std::getenv(std::string(kCredentialVariable).c_str());
  return v == nullptr ? std::string() : std::string(v);
}

const relay::Hook* findHook(const std::vector<relay::Hook>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const relay::Hook& h) { return h.ID == id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

void App::startServices() {
  auto path = svc_.hooks.Path();
  Result<std::vector<relay::Hook>> stored = path ? relay::Load(*path) : Fail(path.error());
  if (!stored) log::Printf("services: %v", stored.error());
  // Its tokens and secrets must outlive the next save, which writes only what is in memory.
  if (path && !stored) keepBroken("web-hook services file", path->string(), relay::kMaxFileSize);
  std::vector<relay::Hook> list = stored ? std::move(*stored) : std::vector<relay::Hook>{};
  {
    std::lock_guard lock(svc_.mu);
    svc_.list = list;
  }
  for (const auto& hook : list) connect(hook);
}

void App::connect(const relay::Hook& hook) {
  std::lock_guard lock(svc_.mu);
  // Checked under the lock that a removal takes too: an address removed between its save and this
  // call gets no task, and a shut-down service starts none.
  if (stop_.stop_requested() || findHook(svc_.list, hook.ID) == nullptr || svc_.links.contains(hook.ID))
    return;
  auto owned = std::make_unique<ServiceLink>();
  ServiceLink* link = owned.get();
  link->task = std::jthread([this, hook, link, service = stop_.get_token()](std::stop_token own) {
    // The link ends with its own stop (a removal) or with the service's.
    std::stop_source either;
    std::stop_callback byOwn(own, [&] { either.request_stop(); });
    std::stop_callback byService(service, [&] { either.request_stop(); });
    auto onState = [this, link](relay::State state, const Error* err) {
      {
        std::lock_guard lock(svc_.mu);
        link->state = state;
        link->err = err != nullptr && state != relay::State::kConnected ? err->Message() : std::string();
      }
      servicesChanged();
    };
    auto onEvent = [this, link](const relay::Event& ev) {
      bool first = false;
      {
        std::lock_guard lock(svc_.mu);
        first = link->pinged.empty();
        link->pinged = RFC3339(std::chrono::system_clock::now());
      }
      if (first) servicesChanged();
      // The event's address (url) stays here: rules match on the rest.
      alerted(alert::Event{ev.Source, ev.Name, ev.Repo, ev.Branch, ev.Number.value_or(0)});
    };
    svc_.hooks.Run(either.get_token(), hook, onEvent, onState);
  });
  svc_.links.emplace(hook.ID, std::move(owned));
}

void App::servicesChanged() { ui_->EmitValue(events::kServices, Services()); }

void App::stopServices() {
  std::map<std::string, std::unique_ptr<ServiceLink>> links;
  {
    std::lock_guard lock(svc_.mu);
    links.swap(svc_.links);
  }
  // The service's stop has reached every task; each ends without a further report.
  links.clear();
}

std::vector<ServiceStatus> App::Services() {
  std::lock_guard lock(svc_.mu);
  std::vector<ServiceStatus> out;
  out.reserve(svc_.list.size());
  for (const auto& h : svc_.list) {
    ServiceStatus s{.ID = h.ID,
                    .Kind = {{h.Provider}},
                    .URL = h.URL,
                    .Secret = h.Secret,
                    .Added = h.Added,
                    .State = {{std::string(relay::StateName(relay::State::kOffline))}},
                    .RequireSecret = h.RequireSecret};
    if (auto it = svc_.links.find(h.ID); it != svc_.links.end()) {
      s.State.Text = relay::StateName(it->second->state);
      s.Error = it->second->err;
      s.Pinged = it->second->pinged;
    }
    out.push_back(std::move(s));
  }
  return out;
}

Result<ServiceStatus> App::AddService(const std::string& kind) {
  if (std::find(std::begin(control::kServiceKinds), std::end(control::kServiceKinds), kind) ==
      std::end(control::kServiceKinds)) {
    return Fail(Errorf("%s isn't a service alerts can come from yet", kind));
  }
  const std::string credential = svc_.credential ? svc_.credential() : credentialFromEnvironment();
  relay::Hook hook = TRY(svc_.hooks.Create(stop_.get_token(), kind, credential));
  auto path = TRY(svc_.hooks.Path());
  {
    std::lock_guard edits(svc_.edits);
    std::vector<relay::Hook> copy;
    {
      std::lock_guard lock(svc_.mu);
      svc_.list.push_back(hook);
      copy = svc_.list;
    }
    TRY_VOID(relay::Save(path, copy));
  }
  connect(hook);
  servicesChanged();
  for (auto& s : Services()) {
    if (s.ID == hook.ID) return s;
  }
  return Fail(Error("the new service went missing"));
}

Status App::RemoveService(const std::string& id) {
  std::unique_ptr<ServiceLink> link;
  relay::Hook removed;
  {
    std::unique_lock edits(svc_.edits);
    std::vector<relay::Hook> rest;
    bool found = false;
    {
      std::lock_guard lock(svc_.mu);
      for (auto& h : svc_.list) {
        if (h.ID == id) {
          removed = h;
          found = true;
        } else {
          rest.push_back(h);
        }
      }
      svc_.list = rest;
      if (auto it = svc_.links.find(id); it != svc_.links.end()) {
        link = std::move(it->second);
        link->task.request_stop();
        svc_.links.erase(it);
      }
    }
    if (!found) return {};
    auto path = svc_.hooks.Path();
    Status saved = path ? relay::Save(*path, rest) : Fail(path.error());
    edits.unlock();
    // The cancelled task ends promptly and reports nothing more; it is joined with no lock held.
    link.reset();
    // The service is gone from memory whether or not the file could follow.
    servicesChanged();
    if (!saved) return saved;
  }
  if (auto st = svc_.hooks.Delete(stop_.get_token(), removed); !st) {
    return Fail(Errorf("removed here, but %w; the address stops working after 90 days unused", st.error()));
  }
  return {};
}

Status App::RequireSecret(const std::string& id, bool on) {
  relay::Hook hook;
  {
    std::lock_guard lock(svc_.mu);
    const relay::Hook* found = findHook(svc_.list, id);
    if (found == nullptr) return Fail(Error("no such service"));
    hook = *found;
  }
  TRY_VOID(svc_.hooks.RequireSecret(stop_.get_token(), hook, on));
  auto path = TRY(svc_.hooks.Path());
  {
    std::lock_guard edits(svc_.edits);
    std::vector<relay::Hook> copy;
    {
      std::lock_guard lock(svc_.mu);
      auto it =
          std::find_if(svc_.list.begin(), svc_.list.end(), [&](const relay::Hook& h) { return h.ID == id; });
      if (it != svc_.list.end()) it->RequireSecret = on;
      copy = svc_.list;
    }
    TRY_VOID(relay::Save(path, copy));
  }
  servicesChanged();
  return {};
}

Status App::TestService(const std::string& id) {
  relay::Hook hook;
  {
    std::lock_guard lock(svc_.mu);
    const relay::Hook* found = findHook(svc_.list, id);
    if (found != nullptr) hook = *found;
  }
  if (hook.ID.empty() || hook.Provider != "webhook")
    return Fail(Error("only any webhook takes a test from here"));
  return svc_.hooks.SendTest(stop_.get_token(), hook);
}

}  // namespace glintry::app
