// The events the service sends to the page, listed once with the record each carries: the code
// that emits one names it from this list, and the page's generated TypeScript (tools/wiregen) is
// written from the same list, so an event cannot be sent that the page's types do not know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/import.h"
#include "app/records.h"
#include "app/services.h"
#include "engine/focus.h"
#include "engine/preview.h"
#include "engine/records.h"
#include "engine/typing.h"
#include "media/track.h"
#include "rivals/rivals.h"
#include "settings/settings.h"
#include "system/sample.h"
#include "update/release.h"

namespace glintry::app {

// An event's name and, as its type, what it carries; Event<void> carries nothing.
template <class T>
struct Event {
  using Payload = T;
  std::string_view name;
};

namespace events {

inline constexpr Event<settings::Settings> kSettings{"settings"};
inline constexpr Event<engine::Step> kStep{"step"};
inline constexpr Event<engine::Preview> kFrame{"frame"};
inline constexpr Event<engine::TestStatus> kTest{"test"};
inline constexpr Event<bool> kPaused{"paused"};
inline constexpr Event<std::vector<rivals::App>> kRivals{"rivals"};
inline constexpr Event<std::vector<ServiceStatus>> kServices{"services"};
inline constexpr Event<Received> kAlerted{"alerted"};
inline constexpr Event<engine::FocusStatus> kFocus{"focus"};
inline constexpr Event<engine::TypingStatus> kTyping{"typing"};
inline constexpr Event<media::Status> kMedia{"media"};
inline constexpr Event<system::Sample> kSystem{"system"};
inline constexpr Event<update::Release> kUpdate{"update"};
// The item being tried from the market; empty when the try ended.
inline constexpr Event<std::string> kTrying{"trying"};
// The menu's "Suggest an idea" and "Report a problem": the page opens that dialog.
inline constexpr Event<void> kIdea{"idea"};
inline constexpr Event<void> kReport{"report"};
// Sent before the page may have loaded (ShellDesktop::EmitUngated).
inline constexpr Event<void> kFindStopped{"findStopped"};
inline constexpr Event<Imported> kImported{"imported"};
// The message of a dropped file that could not be read.
inline constexpr Event<std::string> kImportFailed{"importFailed"};

}  // namespace events

// Calls visit(event) for every event of the list, in one fixed order.
template <class Visit>
constexpr void EachEvent(Visit&& visit) {
  using namespace events;
  visit(kSettings), visit(kStep), visit(kFrame), visit(kTest), visit(kPaused), visit(kRivals);
  visit(kServices), visit(kAlerted), visit(kFocus), visit(kTyping), visit(kMedia), visit(kSystem);
  visit(kUpdate), visit(kTrying), visit(kIdea), visit(kReport), visit(kFindStopped), visit(kImported);
  visit(kImportFailed);
}

namespace detail {
// Never defined: calling it in a constant expression is what stops an unlisted name compiling.
void eventNotListed();
}  // namespace detail

constexpr bool Listed(std::string_view name) {
  bool found = false;
  EachEvent([&](const auto& ev) { found = found || ev.name == name; });
  return found;
}

// An event named by its text, accepted only when the text is in the list: a name the page's types
// do not know fails to compile.
struct EventName {
  std::string_view name;
  consteval EventName(const char* text) : name(text) {  // NOLINT(google-explicit-constructor)
    if (!Listed(name)) detail::eventNotListed();
  }
};

}  // namespace glintry::app
