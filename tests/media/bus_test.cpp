// The MPRIS session against a private session bus with players of our own.
#include <gtest/gtest.h>

#include "media/session.h"
#include "support/session_bus.h"

namespace glintry::media {
namespace {

using glintry::testing::FakePlayer;
using glintry::testing::SessionBus;

FakePlayer::State song(std::string title, std::string status = "Playing") {
  FakePlayer::State s;
  s.Status = std::move(status);
  s.Title = std::move(title);
  return s;
}

// Each call fills a new vector. Tests that care about what Read does with old contents call it
// directly instead.
std::vector<Track> read(Session& s) {
  std::vector<Track> out;
  auto st = s.Read(out, {});
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

TEST(Bus, ReadsEveryPlayerSpotifyFirstThenByBusNameUnderItsOwnName) {
  SessionBus bus;
  FakePlayer::State full = song("Song");
  full.Artists = {"One", "Two"};
  full.Album = "Album";
  full.ArtURL = "https://covers.example/a.jpg";
  full.LengthUs = 215'500'000;
  full.PositionUs = 12'000'000;
  // The players start in the order vlc, spotify, aaa, which differs from the expected result, so
  // the order they joined the bus can't pass for the sorting.
  FakePlayer vlc(bus.Address(), "vlc", "VLC media player", song("Other", "Paused"));
  FakePlayer spotify(bus.Address(), "spotify", "spotify", full);
  FakePlayer alpha(bus.Address(), "aaa.instance_7", "", song("Third"));

  auto session = NewBus(bus.Address());
  auto tracks = read(*session);
  ASSERT_EQ(tracks.size(), 3u);
  // The player calls itself "spotify" in lower case, but it is shown as "Spotify".
  EXPECT_EQ(tracks[0].Player, "Spotify");
  EXPECT_EQ(tracks[0].Bus, "org.mpris.MediaPlayer2.spotify");
  EXPECT_EQ(tracks[0].Title, "Song");
  EXPECT_EQ(tracks[0].Artist, "One, Two");
  EXPECT_EQ(tracks[0].Album, "Album");
  EXPECT_EQ(tracks[0].ArtURL, "https://covers.example/a.jpg");
  // The player reports microseconds and a Track holds seconds: 215,500,000 / 1,000,000 = 215.5.
  EXPECT_DOUBLE_EQ(tracks[0].Length, 215.5);
  EXPECT_DOUBLE_EQ(tracks[0].Position, 12);
  EXPECT_TRUE(tracks[0].Playing);
  EXPECT_EQ(tracks[1].Player, "aaa.instance_7") << "no identity: the bus name stands in";
  EXPECT_EQ(tracks[2].Player, "VLC media player");
  EXPECT_FALSE(tracks[2].Playing);
  EXPECT_EQ(tracks[2].Position, 0) << "a player that reports 0 gets no position";
}

TEST(Bus, FollowsPlayersThatChangeStopComeAndGo) {
  SessionBus bus;
  auto session = NewBus(bus.Address());
  EXPECT_TRUE(read(*session).empty());
  // The same vector goes into each read below, so the size checks prove that Read replaces the old
  // rows instead of adding to them.
  std::vector<Track> reused;
  {
    // The player lives only in this block; its end takes it off the bus for the last read.
    FakePlayer spotify(bus.Address(), "spotify", "Spotify", song("First"));
    ASSERT_TRUE(session->Read(reused, {}));
    ASSERT_EQ(reused.size(), 1u);
    EXPECT_EQ(reused[0].Title, "First");

    spotify.Set(song("Second", "Paused"));
    ASSERT_TRUE(session->Read(reused, {}));
    ASSERT_EQ(reused.size(), 1u);
    EXPECT_EQ(reused[0].Title, "Second");
    EXPECT_FALSE(reused[0].Playing);

    spotify.Set(song("Ignored", "Stopped"));
    ASSERT_TRUE(session->Read(reused, {}));
    // The stopped player is still listed, with its row emptied. That differs from a player that
    // has left, which has no row.
    ASSERT_EQ(reused.size(), 1u);
    EXPECT_EQ(reused[0].Title, "") << "a stopped player has no track";
  }
  ASSERT_TRUE(session->Read(reused, {}));
  EXPECT_TRUE(reused.empty()) << "the player left the bus";
}

TEST(Bus, ControlsReachThePlayerOfTheShownTrack) {
  SessionBus bus;
  FakePlayer::State s = song("One");
  s.Playlist = {"One", "Two", "Three"};
  FakePlayer player(bus.Address(), "vlc", "VLC", s);
  auto session = NewBus(bus.Address());
  auto tracks = read(*session);
  ASSERT_EQ(tracks.size(), 1u);

  ASSERT_TRUE(session->Control(tracks[0], "playPause"));
  EXPECT_FALSE(read(*session)[0].Playing);
  // tracks[0] was read before the pause and is never refreshed. It still works because Control
  // finds the player by the track's bus name, as the changed Bus below shows.
  ASSERT_TRUE(session->Control(tracks[0], "next"));
  EXPECT_EQ(read(*session)[0].Title, "Two");
  ASSERT_TRUE(session->Control(tracks[0], "previous"));
  EXPECT_EQ(read(*session)[0].Title, "One");
  EXPECT_EQ(player.Calls(), (std::vector<std::string>{"PlayPause", "Next", "Previous"}));

  auto unknown = session->Control(tracks[0], "stop");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "unknown action \"stop\"");

  Track gone = tracks[0];
  gone.Bus = "org.mpris.MediaPlayer2.gone";
  auto missing = session->Control(gone, "next");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNoPlayer()));
  // Still the three calls from before, so neither the unknown action nor the missing player caused
  // a call to this one.
  EXPECT_EQ(player.Calls().size(), 3u);
}

TEST(Bus, ABusThatIsGoneHasNoPlayers) {
  std::vector<Track> out;
  // Declared outside the block so that the session outlives the bus it was connected to.
  std::unique_ptr<Session> session;
  Track shown;
  {
    SessionBus bus;
    FakePlayer player(bus.Address(), "vlc", "VLC", song("A"));
    session = NewBus(bus.Address());
    ASSERT_TRUE(session->Read(out, {}));
    ASSERT_EQ(out.size(), 1u);
    shown = out[0];
  }
  // Read twice, to cover both the first read after the loss and a later one. Each succeeds with an
  // empty list, and the first must clear the row left in out.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(session->Read(out, {}));
    EXPECT_TRUE(out.empty());
  }
  // Unlike Read, Control reports the lost bus as an error, since the action asked for could not be
  // carried out.
  auto ctl = session->Control(shown, "next");
  ASSERT_FALSE(ctl);
  EXPECT_NE(ctl.error().Message().find("connect to the session bus: "), std::string::npos)
      << ctl.error().Message();
}

}  // namespace
}  // namespace glintry::media
