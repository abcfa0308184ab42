// Choosing the one track to show, and telling news from a position that moves as it should.
#include "media/track.h"

#include <algorithm>
#include <cmath>

namespace glintry::media {

Picked Pick(const std::vector<Track>& tracks, std::string_view before) {
  Picked out;
  const Track* best = nullptr;
  // Starts below the lowest score, so a paused track from a player not shown before, scoring 0,
  // can still be picked.
  int bestScore = -1;
  for (const auto& t : tracks) {
    if (t.Title.empty()) continue;
    // A playing newcomer scores 2 and beats the paused player shown before, at 1; if both play,
    // the earlier one wins 3 to 2.
    int score = (t.Playing ? 2 : 0) + (!before.empty() && t.Player == before ? 1 : 0);
    if (score > bestScore) {
      best = &t;
      bestScore = score;
    }
  }
  if (best == nullptr) return out;
  out.Shown = *best;
  for (const auto& t : tracks) {
    if (t.Title.empty() || t.Player == best->Player) continue;
    if (std::find(out.Others.begin(), out.Others.end(), t.Player) == out.Others.end())
      out.Others.push_back(t.Player);
  }
  return out;
}

namespace {

bool sameTrack(const std::optional<Track>& a, const std::optional<Track>& b) {
  if (!a || !b) return !a && !b;
  // Position is left out because it moves during normal play; Changed judges it separately.
  return a->Player == b->Player && a->Title == b->Title && a->Artist == b->Artist && a->Album == b->Album &&
         a->Art == b->Art && a->Length == b->Length && a->Playing == b->Playing;
}

}  // namespace

bool Changed(const Status& stored, const Status& now, double since) {
  if (!sameTrack(stored.Shown, now.Shown) || stored.Others.size() != now.Others.size()) return true;
  if (stored.Supported != now.Supported) return true;
  // sameTrack has already matched presence, so past this line both statuses hold a track and can
  // be dereferenced.
  if (!now.Shown) return false;
  // A player that reports no position (always 0) never jumps.
  if (stored.Shown->Position == 0 && now.Shown->Position == 0) return false;
  // Stored at 10 and playing, 5 seconds later 15 is expected: 17 is no news, 18 is. When paused,
  // 10 stays expected.
  const double expected = stored.Shown->Position + (stored.Shown->Playing ? since : 0);
  return std::abs(now.Shown->Position - expected) > kJumpSeconds;
}

Status Advanced(Status s, double since) {
  if (s.Shown && s.Shown->Playing && s.Shown->Position > 0) {
    s.Shown->Position += since;
    // A length of 0 sets no cap; otherwise the position would be pulled back to 0.
    if (s.Shown->Length > 0) s.Shown->Position = std::min(s.Shown->Position, s.Shown->Length);
  }
  return s;
}

}  // namespace glintry::media
