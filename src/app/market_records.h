// The market's and the ideas form's records as the window and the control socket carry them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "market/item.h"
#include "market/remote.h"

namespace glintry::app {

// An item as the window holds it, and whether it came from the market's server.
struct MarketItem {
  market::Item Item{};
  bool FromMarket = false;
};

constexpr auto JsonFields(std::type_identity<MarketItem>) {
  return std::tuple{json::F("item", &MarketItem::Item), json::F("fromMarket", &MarketItem::FromMarket)};
}

// A listing for the window; offline when the market was unreachable and the rows are built in.
struct Catalogue {
  std::vector<market::Summary> Items{};
  bool Offline = false;
};

constexpr auto JsonFields(std::type_identity<Catalogue>) {
  return std::tuple{json::F("items", &Catalogue::Items), json::F("offline", &Catalogue::Offline)};
}

// An idea as the window sends it.
struct Idea {
  std::string Category{};
  std::string Title{};
  std::string Problem{};
  std::vector<std::string> Answers{};
  std::string Often{};
  std::string ReplyTo{};
  bool Public = false;
};

constexpr auto JsonFields(std::type_identity<Idea>) {
  using I = Idea;
  return std::tuple{json::F("category", &I::Category), json::F("title", &I::Title),
                    json::F("problem", &I::Problem),   json::F("answers", &I::Answers),
                    json::F("often", &I::Often),       json::F("replyTo", &I::ReplyTo),
                    json::F("public", &I::Public)};
}

// The site's answer to a sent idea: its number and where the sender may claim it.
struct SentIdea {
  int64_t ID = 0;
  std::string Claim{};
};

constexpr auto JsonFields(std::type_identity<SentIdea>) {
  return std::tuple{json::F("id", &SentIdea::ID), json::F("claim", &SentIdea::Claim)};
}

}  // namespace glintry::app
