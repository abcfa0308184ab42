// Decoding MPRIS players and their properties.
#include "media/mpris.h"

#include <algorithm>

namespace glintry::media {

namespace {

// Turns bus names into an ordered player list and raw player properties into a Track. On each
// read, Bus calls PlayerNames once, then clears, fills and decodes one shared Props per player.
// Strings and vector slots are overwritten in place, so repeated reads can reuse their memory.
constexpr double kMicroseconds = 1e6;

double seconds(int64_t us) { return us > 0 ? static_cast<double>(us) / kMicroseconds : 0; }

}  // namespace

void Props::Clear() {
  PlaybackStatus.clear();
  Title.clear();
  // The old strings stay in Artists; entries from ArtistCount on are stale.
  ArtistCount = 0;
  Album.clear();
  ArtURL.clear();
  LengthUs = 0;
  PositionUs = 0;
}

void Props::AddArtist(std::string_view a) {
  if (ArtistCount == Artists.size()) Artists.emplace_back();
  Artists[ArtistCount++].assign(a);
}

void PlayerNames(const std::vector<std::string>& names, std::vector<std::string>& out) {
  size_t n = 0;
  auto add = [&](std::string_view name) {
    if (n == out.size()) out.emplace_back();
    out[n++].assign(name);
  };
  bool spotify = std::find(names.begin(), names.end(), kSpotifyBus) != names.end();
  if (spotify) add(kSpotifyBus);
  const size_t others = n;
  for (const auto& name : names) {
    if (name != kSpotifyBus && name.starts_with(kPlayerPrefix) && name.size() > kPlayerPrefix.size())
      add(name);
  }
  // Spotify stays first, and slots past n still hold an earlier call's names.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(others), out.begin() + static_cast<std::ptrdiff_t>(n));
  out.resize(n);
}

// The result may view either argument, so it must not outlive them.
std::string_view PlayerName(std::string_view bus, std::string_view identity) {
  if (bus == kSpotifyBus) return kSpotify;
  if (!identity.empty()) return identity;
  // Only the players' own prefix goes: cutting any name at its length could split a character.
  if (bus.starts_with(kPlayerPrefix)) bus.remove_prefix(kPlayerPrefix.size());
  return bus;
}

void Decode(const Props& p, Track& t) {
  // Covers::Fill leaves Art alone when ArtURL is empty, so a reused Track would keep the previous
  // cover.
  t.Art.clear();
  if (p.PlaybackStatus == "Stopped") {
    t.Title.clear();
    t.Artist.clear();
    t.Album.clear();
    t.ArtURL.clear();
    t.Length = 0;
    t.Position = 0;
    t.Playing = false;
    return;
  }
  t.Playing = p.PlaybackStatus == "Playing";
  t.Title.assign(p.Title);
  t.Artist.clear();
  for (size_t i = 0; i < p.ArtistCount; ++i) {
    // Artists "A", "" and "B" give "A, B".
    if (p.Artists[i].empty()) continue;
    if (!t.Artist.empty()) t.Artist += ", ";
    t.Artist += p.Artists[i];
  }
  t.Album.assign(p.Album);
  t.ArtURL.assign(p.ArtURL);
  t.Length = seconds(p.LengthUs);
  t.Position = seconds(p.PositionUs);
}

}  // namespace glintry::media
