// Incoming alert events, the history's entries of them, and the two tests every consumer applies to
// a rule: does the event fire it, and does the event stop its playing effect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "settings/settings.h"

namespace glintry::alert {

// One incoming event.
struct Event {
  std::string Source;  // "cli", "github", "forgejo", "webhook", "system"
  std::string Name;    // matched against a rule's Event
  std::string Repo;
  std::string Branch;
  int64_t Number = 0;  // attached by some sources; no test reads it

  friend bool operator==(const Event&, const Event&) = default;
};

constexpr auto JsonFields(std::type_identity<Event>) {
  using E = Event;
  return std::tuple{
      json::F("source", &E::Source), json::F("name", &E::Name), json::F("repo", &E::Repo, json::kOmitEmpty),
      json::F("branch", &E::Branch, json::kOmitEmpty), json::F("number", &E::Number, json::kOmitEmpty)};
}

// One entry of the alert history: an event as it arrived, the rules it played and why it showed
// nothing. The control socket's `events` answers with these and the command line prints them.
struct Received {
  std::string Source{};
  std::string Name{};
  std::string Repo{};
  std::string Branch{};
  int64_t Number = 0;
  std::vector<std::string> Rules{};  // written as [] when none played
  std::string At{};                  // local time, RFC 3339, whole seconds
  std::string Missed{};              // "off", "focus" or empty

  alert::Event Event() const { return {Source, Name, Repo, Branch, Number}; }

  friend bool operator==(const Received&, const Received&) = default;
};

constexpr auto JsonFields(std::type_identity<Received>) {
  using R = Received;
  return std::tuple{json::F("source", &R::Source),
                    json::F("name", &R::Name),
                    json::F("repo", &R::Repo, json::kOmitEmpty),
                    json::F("branch", &R::Branch, json::kOmitEmpty),
                    json::F("number", &R::Number, json::kOmitEmpty),
                    json::F("rules", &R::Rules),
                    json::F("at", &R::At),
                    json::F("missed", &R::Missed, json::kOmitEmpty)};
}

// Whether the event fires the rule: the rule is on, the sources are equal, the event names are
// equal ignoring case, the rule's repository is empty or equal ignoring case, and the branch test
// passes (an empty rule branch, an equal branch, or a path-style pattern that matches it).
bool Matches(const Event& ev, const settings::Rule& r);

// Whether the event stops the rule's playing effect: the sources are equal, one of the words of
// the rule's ClearOn equals the event's name ignoring case, and the repository and branch tests
// pass. The rule's On is not looked at.
bool Clears(const Event& ev, const settings::Rule& r);

// The event name for a task and a state: the task alone, or task.state, where a state made of
// digits is an exit status ("0" passed, any other failed).
std::string Name(std::string_view task, std::string_view state);

}  // namespace glintry::alert
