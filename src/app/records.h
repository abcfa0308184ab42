// The service's plain records that the window, the control socket and the history file share.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "alert/alert.h"
#include "base/json.h"

namespace glintry::app {

// The most alert-history entries kept.
inline constexpr size_t historyEvents = 100;

// One alert-history entry: the event, the rules it played and why it showed nothing.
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

// The history file's content: newest first; Seen is when the window last looked, or empty.
struct History {
  std::vector<Received> Events{};
  std::string Seen{};

  friend bool operator==(const History&, const History&) = default;
};

constexpr auto JsonFields(std::type_identity<History>) {
  return std::tuple{json::F("events", &History::Events), json::F("seen", &History::Seen, json::kOmitEmpty)};
}

}  // namespace glintry::app
