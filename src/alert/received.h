// The alert history's entry: an event as it arrived, the rules it played and why it showed
// nothing. The application keeps and shows these; the control socket's `events` answers with them
// and the command line prints them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "alert/alert.h"
#include "base/json.h"

namespace glintry::alert {

// One entry.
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

}  // namespace glintry::alert
