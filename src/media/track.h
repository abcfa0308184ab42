// What the window and the menu show of the music players: one player's track, the status around
// the one track shown, and the pure rules that choose it and tell a change from a moving position.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::media {

// The players to play something in, for the window's empty card.
inline constexpr std::string_view kWhere = "Spotify or another media player";
// A position further than this from where it should be now counts as a seek.
inline constexpr double kJumpSeconds = 2;

struct Track {
  std::string Player{};  // the player's name ("Spotify", or its own name for others)
  std::string Title{};   // a track without a title counts as no track
  std::string Artist{};
  std::string Album{};
  std::string Art{};    // the cover as a data URL, filled by the cover cache
  double Length = 0;    // seconds
  double Position = 0;  // seconds
  bool Playing = false;
  // Never written: the cover's address as the player gave it, and the player's bus name.
  std::string ArtURL{};
  std::string Bus{};

  friend bool operator==(const Track&, const Track&) = default;
};

constexpr auto JsonFields(std::type_identity<Track>) {
  using T = Track;
  return std::tuple{json::F("player", &T::Player),
                    json::F("title", &T::Title),
                    json::F("artist", &T::Artist, json::kOmitEmpty),
                    json::F("album", &T::Album, json::kOmitEmpty),
                    json::F("art", &T::Art, json::kOmitEmpty),
                    json::F("length", &T::Length, json::kOmitEmpty),
                    json::F("position", &T::Position, json::kOmitEmpty),
                    json::F("playing", &T::Playing)};
}

struct Status {
  bool Supported = false;
  std::string Where{};
  std::optional<Track> Shown{};
  std::vector<std::string> Others{};  // other players that have a track, in reading order

  friend bool operator==(const Status&, const Status&) = default;
};

constexpr auto JsonFields(std::type_identity<Status>) {
  return std::tuple{json::F("supported", &Status::Supported), json::F("where", &Status::Where),
                    json::F("track", &Status::Shown), json::F("others", &Status::Others, json::kOmitEmpty)};
}

// The track to show among `tracks` (in reading order) and the other players with a track. Only
// tracks with a title count; playing scores 2, being the player shown before (`before`) 1, and
// the first of the best wins.
struct Picked {
  std::optional<Track> Shown;
  std::vector<std::string> Others;
};
Picked Pick(const std::vector<Track>& tracks, std::string_view before);

// Whether `now` is news against `stored`, heard `since` seconds ago: another track or state, another
// number of other players, or a position more than kJumpSeconds from where it should be. A position
// of 0 is no position (some players never report one) unless it follows another.
bool Changed(const Status& stored, const Status& now, double since);

// The status with a playing track's position moved on by `since` seconds, held at its length; a
// track without a position keeps none.
Status Advanced(Status s, double since);

}  // namespace glintry::media
