// The now-playing watch and the two operations the window and the menu call: what plays, and
// play/pause, next and previous for the player shown.
#include <chrono>

#include "app/app.h"
#include "base/log.h"
#include "media/covers.h"
#include "media/session.h"

namespace glintry::app {

namespace {

// How often the players are asked.
constexpr auto kMediaInterval = std::chrono::seconds(2);

double secondsSince(Clock::Mono then, Clock::Mono now) {
  return std::chrono::duration<double>(now - then).count();
}

}  // namespace

// Polls until `stop` is requested and publishes each reading through `playing_` and `heardAt_`,
// which Media and MediaControl read under `watchMu_`. The first reading comes one interval after
// the start.
void App::watchMedia(std::stop_token stop, std::shared_ptr<media::Session> players) {
  const Clock& c = clock();
  {
    std::lock_guard lock(watchMu_);
    players_ = players;
  }
  media::Covers covers;
  std::vector<media::Track> tracks;
  std::string lastError;
  for (auto next = c.Now() + kMediaInterval; c.SleepUntil(next, stop); next += kMediaInterval) {
    media::Status now{.Supported = true, .Where = std::string(media::kWhere)};
    // With the setting off the players aren't asked and `now` holds no track, so a track shown
    // earlier gives way to none.
    if (saved_.Get().Equaliser.NowPlaying) {
      if (auto read = players->Read(tracks, stop); !read) {
        // A failed read leaves `playing_` as it was. The same error in a row is logged once; a
        // good read clears `lastError`, so it is logged again if it comes back later.
        if (stop.stop_requested() || read.error().Message() == lastError) continue;
        log::Printf("reading what's playing: %v", read.error());
        lastError = read.error().Message();
        continue;
      }
      std::string before;
      {
        std::lock_guard lock(watchMu_);
        if (playing_.Shown) before = playing_.Shown->Player;
      }
      media::Picked picked = media::Pick(tracks, before);
      covers.Fill(picked.Shown, stop);
      now.Shown = std::move(picked.Shown);
      now.Others = std::move(picked.Others);
      lastError.clear();
    }
    bool changed = false;
    {
      std::lock_guard lock(watchMu_);
      const Clock::Mono at = c.Now();
      // Must come before `heardAt_` moves on: the old status is compared along with its age.
      changed = media::Changed(playing_, now, secondsSince(heardAt_, at));
      playing_ = now;
      heardAt_ = at;
    }
    if (changed) {
      ui_->EmitValue(events::kMedia, now);
      trayChanged();  // the menu shows the track and offers play/pause
    }
  }
}

media::Status App::Media() {
  std::lock_guard lock(watchMu_);
  // A reading heard at 10 s and asked for at 11.5 s is advanced by 1.5 s, so callers needn't wait
  // for the next poll.
  return media::Advanced(playing_, playing_.Shown ? secondsSince(heardAt_, clock().Now()) : 0);
}

Status App::MediaControl(const std::string& action) {
  std::shared_ptr<media::Session> players;
  std::optional<media::Track> shown;
  {
    std::lock_guard lock(watchMu_);
    // Copied under the lock and used after it, so a slow player holds up neither the watch nor
    // Media.
    players = players_;
    shown = playing_.Shown;
  }
  if (!players || !shown) return Fail(Error("nothing is playing"));
  if (auto st = players->Control(*shown, action); !st) {
    log::Printf("%s %s: %v", action, shown->Player, st.error());
    return st;
  }
  return {};
}

}  // namespace glintry::app
