// A private D-Bus session bus for tests, and a music player on it that speaks MPRIS.
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glintry::testing {

// `dbus-daemon --session` on a socket in a folder of its own, ended with the value.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The address to connect to ("unix:path=...").
  const std::string& Address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// A player that owns org.mpris.MediaPlayer2.<suffix> and answers the root and player interfaces
// from a state the test sets. PlayPause flips playing and paused; Next and Previous step through
// the playlist when there is one.
class FakePlayer {
 public:
  struct State {
    std::string Status = "Playing";  // PlaybackStatus
    std::string Title;
    std::vector<std::string> Artists;
    std::string Album;
    std::string ArtURL;
    int64_t LengthUs = 0;
    int64_t PositionUs = 0;
    std::vector<std::string> Playlist;  // titles that Next and Previous move through
  };

  FakePlayer(const std::string& address, std::string suffix, std::string identity, State s);
  ~FakePlayer();
  FakePlayer(const FakePlayer&) = delete;
  FakePlayer& operator=(const FakePlayer&) = delete;

  void Set(State s);
  State Get();
  // The player methods called so far, in order.
  std::vector<std::string> Calls();

 private:
  static int getIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                         sd_bus_error*);
  static int getProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                         sd_bus_error*);
  static int onMethod(sd_bus_message*, void*, sd_bus_error*);
  void loop();

  std::string identity_;
  sd_bus* bus_ = nullptr;
  std::mutex mu_;  // guards the two fields below
  State state_;
  std::vector<std::string> calls_;
  size_t at_ = 0;  // playlist position; used on the loop thread only
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace glintry::testing
