// The MPRIS players on the session bus through sd-bus. sd-bus connections are not thread-safe, so
// the reading task keeps one of its own and every control opens and closes another.
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <map>

#include "base/format.h"
#include "base/log.h"
#include "base/posix.h"
#include "media/mpris.h"
#include "media/session.h"

namespace glintry::media {

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kDBus = "org.freedesktop.DBus";
constexpr const char* kDBusPath = "/org/freedesktop/DBus";

using Deadline = std::chrono::steady_clock::time_point;

struct BusCloser {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd-bus error, freed when it goes away.
struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&e); }
  // The peer's message, else the system's reason for `r`.
  std::string Text(int r) const {
    if (sd_bus_error_is_set(&e) && e.message != nullptr) return e.message;
    return posix::ErrnoText(-r);
  }
};

Result<BusPtr> connect(const std::string& address) {
  sd_bus* b = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_user(&b);
  } else if ((r = sd_bus_new(&b)) >= 0) {
    if ((r = sd_bus_set_address(b, address.c_str())) >= 0 && (r = sd_bus_set_bus_client(b, 1)) >= 0) {
      r = sd_bus_start(b);
    }
  }
  BusPtr bus(b);
  if (r < 0) return Fail(Errorf("connect to the session bus: %s", posix::ErrnoText(-r)));
  return bus;
}

// Microseconds left until the deadline; at least 1, since 0 would ask for sd-bus's default.
uint64_t usecLeft(Deadline d) {
  auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(d - std::chrono::steady_clock::now()).count();
  return static_cast<uint64_t>(std::max<int64_t>(left, 1));
}

// Calls a method without arguments, or with one text argument when `arg` is set.
int call(sd_bus* bus, const char* dest, const char* path, const char* iface, const char* member, Deadline d,
         BusError& err, MessagePtr& reply, const char* arg = nullptr, const char* arg2 = nullptr) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, dest, path, iface, member);
  MessagePtr msg(m);
  if (r < 0) return r;
  if (arg != nullptr && (r = sd_bus_message_append_basic(m, 's', arg)) < 0) return r;
  if (arg2 != nullptr && (r = sd_bus_message_append_basic(m, 's', arg2)) < 0) return r;
  sd_bus_message* out = nullptr;
  r = sd_bus_call(bus, m, usecLeft(d), &err.e, &out);
  reply.reset(out);
  return r;
}

// Reads a variant's whole number of any integer or real type; 0 for another type.
int64_t readNumber(sd_bus_message* m, const char* contents) {
  int64_t out = 0;
  if (std::strlen(contents) != 1 || sd_bus_message_enter_container(m, 'v', contents) < 0) {
    sd_bus_message_skip(m, "v");
    return 0;
  }
  switch (contents[0]) {
    case 'x':
      sd_bus_message_read_basic(m, 'x', &out);
      break;
    case 't': {
      uint64_t v = 0;
      sd_bus_message_read_basic(m, 't', &v);
      out = static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX));
      break;
    }
    case 'i': {
      int32_t v = 0;
      sd_bus_message_read_basic(m, 'i', &v);
      out = v;
      break;
    }
    case 'u': {
      uint32_t v = 0;
      sd_bus_message_read_basic(m, 'u', &v);
      out = v;
      break;
    }
    case 'd': {
      double v = 0;
      sd_bus_message_read_basic(m, 'd', &v);
      out = v > 0 && v < 9e18 ? static_cast<int64_t>(v) : 0;
      break;
    }
    default:
      sd_bus_message_skip(m, contents);
  }
  sd_bus_message_exit_container(m);
  return out;
}

// Reads a variant holding a text into `out`; leaves `out` alone for another type.
void readText(sd_bus_message* m, const char* contents, std::string& out) {
  if (std::strcmp(contents, "s") != 0) {
    sd_bus_message_skip(m, "v");
    return;
  }
  const char* s = nullptr;
  if (sd_bus_message_enter_container(m, 'v', "s") < 0) return;
  if (sd_bus_message_read_basic(m, 's', &s) >= 0 && s != nullptr) out.assign(s);
  sd_bus_message_exit_container(m);
}

// Reads a variant holding a list of texts (or a single text) as artists.
void readArtists(sd_bus_message* m, const char* contents, Props& p) {
  if (std::strcmp(contents, "s") == 0) {
    std::string one;
    readText(m, contents, one);
    p.AddArtist(one);
    return;
  }
  if (std::strcmp(contents, "as") != 0 || sd_bus_message_enter_container(m, 'v', "as") < 0) {
    sd_bus_message_skip(m, "v");
    return;
  }
  if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
    const char* s = nullptr;
    while (sd_bus_message_read_basic(m, 's', &s) > 0) p.AddArtist(s != nullptr ? s : "");
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
}

// Walks an a{sv} at the message's read position, calling `each(key, contents)` with the read
// position on the value's variant; `each` must read or skip the variant.
template <class F>
int eachEntry(sd_bus_message* m, F&& each) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if ((r = sd_bus_message_read_basic(m, 's', &key)) < 0) return r;
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    each(std::string_view(key != nullptr ? key : ""), contents != nullptr ? contents : "");
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int readMetadata(sd_bus_message* m, Props& p) {
  if (sd_bus_message_enter_container(m, 'v', "a{sv}") < 0) return sd_bus_message_skip(m, "v");
  int r = eachEntry(m, [&](std::string_view key, const char* contents) {
    if (key == "xesam:title") {
      readText(m, contents, p.Title);
    } else if (key == "xesam:artist") {
      readArtists(m, contents, p);
    } else if (key == "xesam:album") {
      readText(m, contents, p.Album);
    } else if (key == "mpris:artUrl") {
      readText(m, contents, p.ArtURL);
    } else if (key == "mpris:length") {
      p.LengthUs = readNumber(m, contents);
    } else {
      sd_bus_message_skip(m, "v");
    }
  });
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

class Bus final : public Session {
 public:
  explicit Bus(std::string address) : address_(std::move(address)) {}

  glintry::Status Read(std::vector<Track>& out, std::stop_token stop) override {
    const Deadline d = std::chrono::steady_clock::now() + kReadDeadline;
    // Without a session bus no player can run: that is no track, as when no player runs at all.
    if (auto names = listNames(d); !names) {
      log::Debugf("reading what's playing: %v", names.error());
      out.clear();
      return {};
    }
    PlayerNames(names_, players_);
    forgetGone();
    size_t n = 0;
    for (const auto& name : players_) {
      if (stop.stop_requested() || std::chrono::steady_clock::now() >= d) break;
      if (n == out.size()) out.emplace_back();
      if (readPlayer(name, out[n], d)) ++n;
    }
    out.resize(n);
    return {};
  }

  glintry::Status Control(const Track& shown, std::string_view action) override {
    auto method = ActionMethod(action);
    if (!method) return Fail(Errorf("unknown action %q", action));
    const Deadline d = std::chrono::steady_clock::now() + kControlDeadline;
    BusPtr bus = TRY(connect(address_));
    BusError err;
    MessagePtr reply;
    int r = call(bus.get(), kDBus, kDBusPath, kDBus, "NameHasOwner", d, err, reply, shown.Bus.c_str());
    int owned = 0;
    if (r >= 0) r = sd_bus_message_read_basic(reply.get(), 'b', &owned);
    if (r < 0) return Fail(Error(err.Text(r)));
    if (!owned) return Fail(ErrNoPlayer());
    const std::string member(*method);
    BusError callErr;
    r = call(bus.get(), shown.Bus.c_str(), kPath, kPlayer, member.c_str(), d, callErr, reply);
    if (r < 0) return Fail(Error(callErr.Text(r)));
    return {};
  }

 private:
  // The bus names of the players into names_, connecting first when needed.
  glintry::Status listNames(Deadline d) {
    if (!bus_) bus_ = TRY(connect(address_));
    BusError err;
    MessagePtr reply;
    int r = call(bus_.get(), kDBus, kDBusPath, kDBus, "ListNames", d, err, reply);
    if (r >= 0) r = readNames(reply.get());
    if (r < 0) {
      // The bus may have gone away; the next reading connects again.
      bus_.reset();
      return Fail(Errorf("list the session bus's names: %s", err.Text(r)));
    }
    return {};
  }

  int readNames(sd_bus_message* m) {
    int r = sd_bus_message_enter_container(m, 'a', "s");
    if (r < 0) return r;
    size_t n = 0;
    const char* s = nullptr;
    while ((r = sd_bus_message_read_basic(m, 's', &s)) > 0) {
      std::string_view name(s);
      if (!name.starts_with(kPlayerPrefix)) continue;  // only players are kept
      if (n == names_.size()) names_.emplace_back();
      names_[n++].assign(name);
    }
    names_.resize(n);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
  }

  void forgetGone() {
    std::erase_if(identities_, [&](const auto& e) {
      return std::find(players_.begin(), players_.end(), e.first) == players_.end();
    });
  }

  // The player's own name, asked once per bus name.
  std::string_view identity(const std::string& bus, Deadline d) {
    if (bus == kSpotifyBus) return kSpotify;
    auto it = identities_.find(bus);
    if (it == identities_.end()) {
      std::string id;
      BusError err;
      MessagePtr reply;
      int r = call(bus_.get(), bus.c_str(), kPath, kProperties, "Get", d, err, reply, kRoot, "Identity");
      if (r >= 0) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(reply.get(), &type, &contents) >= 0 && contents != nullptr)
          readText(reply.get(), contents, id);
      }
      it = identities_.emplace(bus, std::string(PlayerName(bus, id))).first;
    }
    return it->second;
  }

  // One GetAll of the player's interface into `t`; false when the player didn't answer.
  bool readPlayer(const std::string& bus, Track& t, Deadline d) {
    BusError err;
    MessagePtr reply;
    if (call(bus_.get(), bus.c_str(), kPath, kProperties, "GetAll", d, err, reply, kPlayer) < 0) return false;
    props_.Clear();
    sd_bus_message* m = reply.get();
    int r = eachEntry(m, [&](std::string_view key, const char* contents) {
      if (key == "PlaybackStatus") {
        readText(m, contents, props_.PlaybackStatus);
      } else if (key == "Metadata") {
        readMetadata(m, props_);
      } else if (key == "Position") {
        props_.PositionUs = readNumber(m, contents);
      } else {
        sd_bus_message_skip(m, "v");
      }
    });
    if (r < 0) return false;
    t.Bus.assign(bus);
    t.Player.assign(identity(bus, d));
    Decode(props_, t);
    return true;
  }

  const std::string address_;
  BusPtr bus_;  // the reading task's connection
  std::vector<std::string> names_;
  std::vector<std::string> players_;
  std::map<std::string, std::string, std::less<>> identities_;
  Props props_;
};

}  // namespace

const Error& ErrNoPlayer() {
  static const Error e = Error::Sentinel("that player isn't running any more");
  return e;
}

std::optional<std::string_view> ActionMethod(std::string_view action) {
  if (action == "playPause") return "PlayPause";
  if (action == "next") return "Next";
  if (action == "previous") return "Previous";
  return std::nullopt;
}

std::unique_ptr<Session> NewBus(std::string address) { return std::make_unique<Bus>(std::move(address)); }

}  // namespace glintry::media
