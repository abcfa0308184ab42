// The service's public methods, listed once: the window's call table (Bind) and the page's
// generated TypeScript (tools/wiregen) both walk this list, so they cannot name different methods.
#pragma once

#include "app/app.h"

namespace glintry::app {

// Calls visit(name, &App::Method) for every method the page may call, in one fixed order.
template <class Visit>
void EachMethod(Visit&& visit) {
  // The member pointers differ in type with each method's signature, so `visit` must be a generic
  // callable. An overloaded method can't be listed this way, because `&App::Name` would be
  // ambiguous. The name is a separate string: renaming a method means changing both.
  visit("Settings", &App::Settings);
  visit("Defaults", &App::Defaults);
  visit("Schema", &App::Schema);
  visit("Apply", &App::Apply);
  visit("Save", &App::Save);
  visit("SaveChanges", &App::SaveChanges);
  visit("ImportFile", &App::ImportFile);
  visit("ImportText", &App::ImportText);
  visit("Recent", &App::Recent);
  visit("History", &App::History);
  visit("SeenHistory", &App::SeenHistory);
  visit("ClearHistory", &App::ClearHistory);
  visit("Services", &App::Services);
  visit("AddService", &App::AddService);
  visit("RemoveService", &App::RemoveService);
  visit("RequireSecret", &App::RequireSecret);
  visit("TestService", &App::TestService);
  visit("System", &App::System);
  visit("Media", &App::Media);
  // Acts on the player stored by the last poll, and fails when no track is shown.
  visit("MediaControl", &App::MediaControl);
  visit("Quit", &App::Quit);
  visit("Steps", &App::Steps);
  // Returns at once: the restart itself runs later in watchRestarts, so success here says nothing
  // about the connection.
  visit("Retry", &App::Retry);
  visit("Level", &App::Level);
  visit("Devices", &App::Devices);
  visit("Layout", &App::Layout);
  visit("Paused", &App::Paused);
  // Returns nothing; the new state is sent as the `kPaused` event.
  visit("SetPaused", &App::SetPaused);
  visit("Open", &App::Open);
  visit("StartTest", &App::StartTest);
  visit("StopTest", &App::StopTest);
  visit("FindStart", &App::FindStart);
  visit("FindLight", &App::FindLight);
  visit("FindStop", &App::FindStop);
  // SaveMap and ForgetMap both leave find mode themselves once the settings are stored, so
  // FindStop isn't needed after a successful call.
  visit("SaveMap", &App::SaveMap);
  visit("ForgetMap", &App::ForgetMap);
  visit("HasTray", &App::HasTray);
  visit("Notices", &App::Notices);
  // Reports a rule that fails its check even when there is no engine to play it on.
  visit("TryRule", &App::TryRule);
  visit("ClearAlerts", &App::ClearAlerts);
  visit("StartFocus", &App::StartFocus);
  visit("StopFocus", &App::StopFocus);
  visit("Focus", &App::Focus);
  visit("Typing", &App::Typing);
  visit("StartCountdown", &App::StartCountdown);
  visit("StopCountdown", &App::StopCountdown);
  visit("Countdown", &App::Countdown);
  visit("Diagnostics", &App::Diagnostics);
  visit("Version", &App::Version);
  visit("Agents", &App::Agents);
  visit("SetUpAgent", &App::SetUpAgent);
  visit("RemoveAgent", &App::RemoveAgent);
  visit("CLIStatus", &App::CLIStatus);
  visit("InstallCLI", &App::InstallCLI);
  visit("RemoveCLI", &App::RemoveCLI);
  visit("ShareItem", &App::ShareItem);
  visit("SaveItem", &App::SaveItem);
  visit("ItemText", &App::ItemText);
  visit("OpenPublish", &App::OpenPublish);
  visit("MarketList", &App::MarketList);
  visit("MarketItem", &App::MarketItem);
  visit("MarketInstalled", &App::MarketInstalled);
  visit("MarketInstall", &App::MarketInstall);
  visit("MarketUpdatePlan", &App::MarketUpdatePlan);
  visit("MarketRemove", &App::MarketRemove);
  visit("OpenLink", &App::OpenLink);
  // Returns when the try has started, not when it is over. The `kTrying` event carries the item's
  // ID at the start and an empty string at the end.
  visit("MarketTry", &App::MarketTry);
  visit("MarketStopTry", &App::MarketStopTry);
  visit("IdeaForm", &App::IdeaForm);
  visit("SimilarIdeas", &App::SimilarIdeas);
  visit("SendIdea", &App::SendIdea);
  visit("OpenIdeas", &App::OpenIdeas);
  // Gives back the support service's reference; OpenEmail is the way that doesn't go through that
  // service.
  visit("SendReport", &App::SendReport);
  visit("SupportAddress", &App::SupportAddress);
  visit("OpenEmail", &App::OpenEmail);
  visit("Update", &App::Update);
  visit("OpenUpdate", &App::OpenUpdate);
  visit("AmbientScenes", &App::AmbientScenes);
  visit("LastCrash", &App::LastCrash);
  visit("ForgetCrash", &App::ForgetCrash);
}

}  // namespace glintry::app
