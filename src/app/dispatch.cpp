// The service's method table.
#include "app/dispatch.h"

#include "app/app.h"

namespace glintry::app {

void Dispatcher::Add(std::string name, Method m) { methods_.insert_or_assign(std::move(name), std::move(m)); }

Result<Dispatcher::Answer> Dispatcher::Call(std::string_view name, std::string_view args) const {
  auto it = methods_.find(name);
  if (it == methods_.end()) return Fail(Errorf("no method %q", name));
  json::Value v;
  if (auto parsed = json::Parse(args.empty() ? std::string_view("[]") : args); parsed) {
    v = std::move(*parsed);
  } else {
    return Fail(Errorf("%s: %v", name, parsed.error()));
  }
  return it->second(v);
}

std::vector<std::string> Dispatcher::Names() const {
  std::vector<std::string> out;
  out.reserve(methods_.size());
  for (const auto& [name, m] : methods_) out.push_back(name);
  return out;
}

Dispatcher Bind(App& app) {
  Dispatcher d;
  auto add = [&](std::string name, auto fn) { d.Add(name, detail::method(app, name, fn)); };
  add("Settings", &App::Settings);
  add("Defaults", &App::Defaults);
  add("Schema", &App::Schema);
  add("Apply", &App::Apply);
  add("Save", &App::Save);
  add("SaveChanges", &App::SaveChanges);
  add("ImportFile", &App::ImportFile);
  add("ImportText", &App::ImportText);
  add("Recent", &App::Recent);
  add("History", &App::History);
  add("SeenHistory", &App::SeenHistory);
  add("ClearHistory", &App::ClearHistory);
  add("Services", &App::Services);
  add("AddService", &App::AddService);
  add("RemoveService", &App::RemoveService);
  add("RequireSecret", &App::RequireSecret);
  add("TestService", &App::TestService);
  add("System", &App::System);
  add("Media", &App::Media);
  add("MediaControl", &App::MediaControl);
  add("Quit", &App::Quit);
  add("Steps", &App::Steps);
  add("Retry", &App::Retry);
  add("Level", &App::Level);
  add("Devices", &App::Devices);
  add("Layout", &App::Layout);
  add("Paused", &App::Paused);
  add("SetPaused", &App::SetPaused);
  add("Open", &App::Open);
  add("StartTest", &App::StartTest);
  add("StopTest", &App::StopTest);
  add("FindStart", &App::FindStart);
  add("FindLight", &App::FindLight);
  add("FindStop", &App::FindStop);
  add("SaveMap", &App::SaveMap);
  add("ForgetMap", &App::ForgetMap);
  add("HasTray", &App::HasTray);
  add("Notices", &App::Notices);
  add("TryRule", &App::TryRule);
  add("ClearAlerts", &App::ClearAlerts);
  add("StartFocus", &App::StartFocus);
  add("StopFocus", &App::StopFocus);
  add("Focus", &App::Focus);
  add("Typing", &App::Typing);
  add("StartCountdown", &App::StartCountdown);
  add("StopCountdown", &App::StopCountdown);
  add("Countdown", &App::Countdown);
  add("Diagnostics", &App::Diagnostics);
  add("Version", &App::Version);
  add("Agents", &App::Agents);
  add("SetUpAgent", &App::SetUpAgent);
  add("RemoveAgent", &App::RemoveAgent);
  add("CLIStatus", &App::CLIStatus);
  add("InstallCLI", &App::InstallCLI);
  add("RemoveCLI", &App::RemoveCLI);
  add("ShareItem", &App::ShareItem);
  add("SaveItem", &App::SaveItem);
  add("ItemText", &App::ItemText);
  add("OpenPublish", &App::OpenPublish);
  add("MarketList", &App::MarketList);
  add("MarketItem", &App::MarketItem);
  add("MarketInstalled", &App::MarketInstalled);
  add("MarketInstall", &App::MarketInstall);
  add("MarketUpdatePlan", &App::MarketUpdatePlan);
  add("MarketRemove", &App::MarketRemove);
  add("OpenLink", &App::OpenLink);
  add("MarketTry", &App::MarketTry);
  add("MarketStopTry", &App::MarketStopTry);
  add("IdeaForm", &App::IdeaForm);
  add("SimilarIdeas", &App::SimilarIdeas);
  add("SendIdea", &App::SendIdea);
  add("OpenIdeas", &App::OpenIdeas);
  add("SendReport", &App::SendReport);
  add("SupportAddress", &App::SupportAddress);
  add("OpenEmail", &App::OpenEmail);
  add("Update", &App::Update);
  add("OpenUpdate", &App::OpenUpdate);
  add("AmbientScenes", &App::AmbientScenes);
  add("LastCrash", &App::LastCrash);
  add("ForgetCrash", &App::ForgetCrash);
  return d;
}

}  // namespace glintry::app
