// MPRIS as plain data: which bus names are players and in what order, and how one player's
// properties become a track. No bus here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/track.h"

namespace glintry::media {

inline constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
inline constexpr std::string_view kSpotifyBus = "org.mpris.MediaPlayer2.spotify";
inline constexpr std::string_view kSpotify = "Spotify";

// The player interface's properties that a track is made of, as one GetAll gives them.
struct Props {
  std::string PlaybackStatus;        // "Playing", "Paused" or "Stopped"
  std::string Title;                 // xesam:title
  std::vector<std::string> Artists;  // xesam:artist
  size_t ArtistCount = 0;            // how many of Artists are this reading's (the rest is kept storage)
  std::string Album;                 // xesam:album
  std::string ArtURL;                // mpris:artUrl
  int64_t LengthUs = 0;              // mpris:length
  int64_t PositionUs = 0;            // Position

  // Forgets the values, keeping the storage.
  void Clear();
  void AddArtist(std::string_view a);
};

// The players among the bus `names` into `out` (its storage reused): Spotify first, then every
// other name beginning kPlayerPrefix in ascending order.
void PlayerNames(const std::vector<std::string>& names, std::vector<std::string>& out);

// The name a player is shown under: "Spotify" for Spotify's bus name, else its Identity, else what
// follows the prefix in its bus name.
std::string_view PlayerName(std::string_view bus, std::string_view identity);

// Fills the track's texts, times and state from the properties, keeping Player and Bus. A stopped
// player gives a track without a title, which counts as no track.
void Decode(const Props& p, Track& t);

}  // namespace glintry::media
