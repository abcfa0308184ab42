// Choosing the shown track, telling news from a moving position, and decoding MPRIS properties.
#include "media/track.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "media/mpris.h"

namespace glintry::media {
namespace {

Track track(std::string player, std::string title, bool playing) {
  Track t;
  t.Player = std::move(player);
  t.Title = std::move(title);
  t.Playing = playing;
  return t;
}

// The rules apply in the order of the test's name: a playing track wins, then the player named by
// `before`, then the first in the list. The players left over go into Others.
TEST(Pick, PlayingBeatsPausedThenTheShownPlayerThenReadingOrder) {
  struct Case {
    std::string name;
    std::vector<Track> tracks;
    std::string before;
    std::optional<std::string> shown;
    std::vector<std::string> others;
  };
  // In the last case Spotify and the second Firefox track both play and nothing was shown before,
  // so list order decides for Spotify. Firefox has two tracks but is named once among the others.
  // A track without a title is left out of Others as well as of Shown.
  const std::vector<Case> cases = {
      {"Spotify paused, another playing",
       {track("Spotify", "A", false), track("VLC", "B", true)},
       "",
       "VLC",
       {"Spotify"}},
      {"both paused, the other shown before",
       {track("Spotify", "A", false), track("VLC", "B", false)},
       "VLC",
       "VLC",
       {"Spotify"}},
      {"both paused, none shown before",
       {track("Spotify", "A", false), track("VLC", "B", false)},
       "",
       "Spotify",
       {"VLC"}},
      {"playing beats the shown player",
       {track("Spotify", "A", true), track("VLC", "B", false)},
       "VLC",
       "Spotify",
       {"VLC"}},
      {"tracks without a title take no part",
       {track("Spotify", "", true), track("VLC", "B", false)},
       "",
       "VLC",
       {}},
      {"nothing with a title", {track("Spotify", "", true)}, "Spotify", std::nullopt, {}},
      {"others without repeats",
       {track("Spotify", "A", true), track("Firefox", "B", false), track("Firefox", "C", true)},
       "",
       "Spotify",
       {"Firefox"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picked p = Pick(c.tracks, c.before);
    // This must stop the case on a mismatch, because the next check dereferences p.Shown.
    ASSERT_EQ(p.Shown.has_value(), c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(p.Shown->Player, *c.shown);
    }
    EXPECT_EQ(p.Others, c.others);
  }
}

TEST(Changed, APositionThatMovesAsExpectedIsNoNews) {
  Status stored{true, std::string(kWhere), track("Spotify", "A", true), {}};
  stored.Shown->Position = 30;
  stored.Shown->Length = 200;
  struct Case {
    std::string name;
    std::function<void(Status&)> change;
    // Seconds between the stored status and the new one, by which a playing position is expected
    // to have moved.
    double since;
    bool changed;
  };
  // From 30 seconds with 2 elapsed, the expected position is 32. A reading of 33.5 is 1.5 off and
  // still tolerated, while 22 is 10 off and counts as a seek.
  const std::vector<Case> cases = {
      {"moved by the elapsed time", [](Status& s) { s.Shown->Position = 32; }, 2, false},
      {"within the slack", [](Status& s) { s.Shown->Position = 33.5; }, 2, false},
      {"seeked back 10 seconds", [](Status& s) { s.Shown->Position = 22; }, 2, true},
      {"paused", [](Status& s) { s.Shown->Playing = false; }, 2, true},
      {"another title", [](Status& s) { s.Shown->Title = "B"; }, 2, true},
      {"another cover", [](Status& s) { s.Shown->Art = "data:image/png;base64,AA=="; }, 2, true},
      {"another player has a track", [](Status& s) { s.Others = {"VLC"}; }, 2, true},
      {"the track went away", [](Status& s) { s.Shown.reset(); }, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status now = stored;
    // Each case starts from the expected position, so the one thing it changes is the sole
    // possible reason for news.
    now.Shown->Position = 32;
    c.change(now);
    EXPECT_EQ(Changed(stored, now, c.since), c.changed);
  }
  Status pausedAt30 = stored;
  pausedAt30.Shown->Playing = false;
  Status still = pausedAt30;
  EXPECT_FALSE(Changed(pausedAt30, still, 5)) << "a paused position stays where it was";
  // A player that reports no position while playing is not seeking on every poll.
  Status noPosition = stored;
  // Zero stands for a position that was not reported, so it is not expected to grow to 2.5.
  noPosition.Shown->Position = 0;
  EXPECT_FALSE(Changed(noPosition, noPosition, 2.5));
  Status backToStart = noPosition;
  // Here the stored position was 30, so the new 0 is compared with the expected 32 and not taken
  // as unreported.
  EXPECT_TRUE(Changed(stored, backToStart, 2)) << "a seek to the very start is a jump";
  // The first poll turns the status supported, which the page must hear even without a track.
  EXPECT_TRUE(Changed(Status{}, Status{true, std::string(kWhere), std::nullopt, {}}, 2));
  EXPECT_FALSE(Changed(Status{true, std::string(kWhere), std::nullopt, {}},
                       Status{true, std::string(kWhere), std::nullopt, {}}, 2));
}

// Advanced works on a copy: s still holds 199 after the first call, which is why the second gives
// 199 + 5 = 204. With a length of 200 the same sum is cut to 200.
TEST(Advanced, MovesAPlayingPositionOnAndHoldsItAtTheLength) {
  Status s{true, std::string(kWhere), track("Spotify", "A", true), {}};
  s.Shown->Length = 200;
  s.Shown->Position = 199;
  EXPECT_EQ(Advanced(s, 5).Shown->Position, 200);
  s.Shown->Length = 0;
  EXPECT_EQ(Advanced(s, 5).Shown->Position, 204) << "no length, nothing to hold it at";
  s.Shown->Position = 0;
  EXPECT_EQ(Advanced(s, 5).Shown->Position, 0) << "no position is not made up";
  s.Shown->Position = 199;
  s.Shown->Playing = false;
  EXPECT_EQ(Advanced(s, 5).Shown->Position, 199);
  // A status without a track must pass through without the missing track being touched.
  EXPECT_FALSE(Advanced(Status{}, 5).Shown);
}

TEST(StatusJSON, LeavesOutEmptyFieldsAndNeverWritesTheAddresses) {
  Status s{true, std::string(kWhere), track("Spotify", "A", false), {}};
  // Both addresses are set so that their absence from the expected text proves they are held back.
  // The cover address can be a path on the user's machine.
  s.Shown->ArtURL = "file:///secret/cover.png";
  s.Shown->Bus = "org.mpris.MediaPlayer2.spotify";
  // "playing" is written even when false and "track" even when null, while the artist, album,
  // times and an empty list of others are left out.
  EXPECT_EQ(
      json::Write(s),
      R"({"supported":true,"where":"Spotify or another media player","track":{"player":"Spotify","title":"A","playing":false}})");
  s.Shown.reset();
  s.Others = {"VLC"};
  EXPECT_EQ(json::Write(s),
            R"({"supported":true,"where":"Spotify or another media player","track":null,"others":["VLC"]})");
  EXPECT_EQ(json::Write(Status{}), R"({"supported":false,"where":"","track":null})");
}

TEST(Mpris, PlayerNamesPutSpotifyFirstThenTheRestInNameOrder) {
  // More stale entries than there are results, so PlayerNames has to shrink the vector as well as
  // overwrite it.
  std::vector<std::string> out = {"stale", "stale", "stale", "stale", "stale"};
  // Three names must drop out: the connection's unique name ":1.7", the bus itself, and the bare
  // prefix with no player after it.
  PlayerNames({"org.mpris.MediaPlayer2.vlc", ":1.7", "org.freedesktop.DBus", "org.mpris.MediaPlayer2.spotify",
               "org.mpris.MediaPlayer2.firefox.instance_1_2", "org.mpris.MediaPlayer2."},
              out);
  EXPECT_EQ(out, (std::vector<std::string>{"org.mpris.MediaPlayer2.spotify",
                                           "org.mpris.MediaPlayer2.firefox.instance_1_2",
                                           "org.mpris.MediaPlayer2.vlc"}));
  // Spotify's own "spotify" gets its capital letter. Other players keep the name they report, and
  // an empty one falls back to what follows the prefix in the bus name.
  EXPECT_EQ(PlayerName("org.mpris.MediaPlayer2.spotify", "spotify"), "Spotify");
  EXPECT_EQ(PlayerName("org.mpris.MediaPlayer2.vlc", "VLC media player"), "VLC media player");
  EXPECT_EQ(PlayerName("org.mpris.MediaPlayer2.vlc", ""), "vlc");
  // A name without the players' prefix is kept whole, never cut inside a character.
  EXPECT_EQ(PlayerName("org.mpris.MediaPlayer2\u0487ps.player", ""), "org.mpris.MediaPlayer2\u0487ps.player");
}

TEST(Mpris, DecodeTurnsPropertiesIntoATrack) {
  Props p;
  p.PlaybackStatus = "Playing";
  p.Title = "Song";
  p.AddArtist("One");
  // An empty artist must be skipped, or the joined text would read "One, , Two".
  p.AddArtist("");
  p.AddArtist("Two");
  p.Album = "Album";
  p.ArtURL = "https://covers.example/a.jpg";
  // Times come in microseconds, and Decode divides by a million: 215'500'000 becomes 215.5
  // seconds.
  p.LengthUs = 215'500'000;
  p.PositionUs = 12'500'000;
  Track t;
  // The player's name belongs to the caller, so Decode must leave it alone. The old cover must go,
  // since it may not fit the new title.
  t.Player = "Spotify";
  t.Art = "data:old";
  Decode(p, t);
  EXPECT_EQ(t.Player, "Spotify");
  EXPECT_EQ(t.Title, "Song");
  EXPECT_EQ(t.Artist, "One, Two");
  EXPECT_EQ(t.Album, "Album");
  EXPECT_EQ(t.ArtURL, "https://covers.example/a.jpg");
  EXPECT_EQ(t.Art, "") << "the cover cache fills it again";
  EXPECT_DOUBLE_EQ(t.Length, 215.5);
  EXPECT_DOUBLE_EQ(t.Position, 12.5);
  EXPECT_TRUE(t.Playing);

  // Fewer artists the next time: the storage is kept, the old names are not shown.
  p.Clear();
  p.PlaybackStatus = "Paused";
  p.Title = "Other";
  p.AddArtist("Solo");
  p.PositionUs = -5;  // a player that reports nonsense gets no position
  // The same track is decoded into again, so the length of 215.5 from the first song must be
  // overwritten with 0 and not left standing.
  Decode(p, t);
  EXPECT_EQ(t.Artist, "Solo");
  EXPECT_FALSE(t.Playing);
  EXPECT_EQ(t.Position, 0);
  EXPECT_EQ(t.Length, 0);

  // The properties still carry the title "Other"; the status alone empties it. Pick passes over
  // tracks without a title, so a stopped player is never shown.
  p.PlaybackStatus = "Stopped";
  Decode(p, t);
  EXPECT_EQ(t.Title, "") << "a stopped player has no track";
  EXPECT_EQ(t.Player, "Spotify");
}

}  // namespace
}  // namespace glintry::media
