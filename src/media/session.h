// The players as the polling task and the controls see them, and the MPRIS session behind them.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/track.h"

namespace glintry::media {

// How long one reading of all the players, and one control, may take.
inline constexpr auto kReadDeadline = std::chrono::seconds(2);
inline constexpr auto kControlDeadline = std::chrono::seconds(3);

// "that player isn't running any more"
const Error& ErrNoPlayer();

// The player method that a control action calls ("playPause" is "PlayPause"); none for another.
std::optional<std::string_view> ActionMethod(std::string_view action);

class Session {
 public:
  virtual ~Session() = default;
  // The tracks of the running players that answered, in reading order, into `out` (its storage is
  // reused). One task reads.
  virtual glintry::Status Read(std::vector<Track>& out, std::stop_token stop) = 0;
  // Sends the action to the player of `shown`: "unknown action %q", ErrNoPlayer, or the player's
  // own failure. Safe beside a Read.
  virtual glintry::Status Control(const Track& shown, std::string_view action) = 0;
};

// The MPRIS players on the session bus at `address` (the user's session bus when empty). The
// reading task keeps one connection; each control opens its own. A bus that can't be reached has no
// players (a debug line says why); its Read never fails.
std::unique_ptr<Session> NewBus(std::string address);

}  // namespace glintry::media
