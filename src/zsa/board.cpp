// The ZSA report protocol over a byte stream: pairing, the protocol probe, LED commands one by
// one or in batches, the hand-back, and the reader thread that reports key presses and loss.
#include "zsa/board.h"

#include <algorithm>
#include <array>
#include <exception>

#include "base/log.h"

namespace glintry::zsa {
namespace {

// How long one read may hold the stream before the reader looks at its stop flag again.
constexpr auto kReadWait = std::chrono::milliseconds(100);
constexpr size_t kMaxParams = kReport - 2;

struct Led {
  int64_t n = 0;
  rgb::Colour c;
};

}  // namespace

const Error& ErrReleased() {
  static const Error e = Error::Sentinel("the keyboard was handed back to its layout");
  return e;
}

const Error& ErrClosed() {
  static const Error e = Error::Sentinel("EOF");
  return e;
}

// What the board and its reader thread share. Lock order: `mu` and `keyMu` are never held
// together; `versionMu` is taken alone. No callback runs with a lock held.
struct Board::State {
  explicit State(std::unique_ptr<Stream> d) : dev(std::move(d)) {}

  std::unique_ptr<Stream> dev;

  std::mutex mu;  // guards buf, pending, at, freed and every write to dev
  std::array<uint8_t, kReport> buf{};
  std::vector<Led> pending;
  std::unordered_map<int64_t, size_t> at;
  bool freed = false;

  std::mutex keyMu;  // guards onKey, onLost, lost
  KeyFn onKey;
  LostFn onLost;
  std::optional<Error> lost;

  std::atomic<bool> closed{false};

  // The protocol version queue: holds the first answer only.
  std::mutex versionMu;
  std::condition_variable versionCv;
  std::optional<uint8_t> version;

  // Writes one report; the caller holds mu.
  Status write(uint8_t command, std::span<const uint8_t> params) {
    if (freed) return Fail(ErrReleased());
    buf.fill(0);
    buf[1] = command;
    std::copy_n(params.begin(), std::min(params.size(), kMaxParams), buf.begin() + 2);
    auto n = dev->Write(buf);
    if (!n) return Fail(n.error());
    return {};
  }

  Status send(uint8_t command, std::span<const uint8_t> params) {
    std::lock_guard lock(mu);
    return write(command, params);
  }

  void offerVersion(uint8_t v) {
    {
      std::lock_guard lock(versionMu);
      if (version) return;
      version = v;
    }
    versionCv.notify_all();
  }

  static void press(const KeyFn& fn, int row, int column, bool down) {
    try {
      fn(row, column, down);
    } catch (const std::exception& e) {
      log::Printf("handling a key press: %v", e.what());
    } catch (...) {
      log::Printf("handling a key press: %v", "unknown exception");
    }
  }

  void gone(const Error& err) {
    if (closed.load()) return;
    LostFn fn;
    {
      std::lock_guard lock(keyMu);
      lost = err;
      fn = onLost;
    }
    if (fn) fn(err);
  }

  void read(std::stop_token stop) {
    std::array<uint8_t, kPacket> in{};
    Error err;
    while (true) {
      if (stop.stop_requested()) return;
      auto n = dev->Read(in, kReadWait);
      if (!n) {
        err = n.error();
        break;
      }
      if (*n < 2) continue;
      uint8_t event = in[0];
      if (event == kEvtProtocolVersion) {
        offerVersion(in[1]);
      } else if ((event == kEvtKeyDown || event == kEvtKeyUp) && *n >= 3) {
        KeyFn fn;
        {
          std::lock_guard lock(keyMu);
          fn = onKey;
        }
        if (fn) press(fn, in[2], in[1], event == kEvtKeyDown);
      }
    }
    gone(err);
  }
};

Board::Board(std::shared_ptr<State> state, std::string name)
    : state_(std::move(state)), name_(std::move(name)) {
  reader_ = std::jthread([s = state_](std::stop_token stop) { s->read(stop); });
  readerId_ = reader_.get_id();
  stop_ = reader_.get_stop_source();
}

Board::~Board() {
  (void)Close();
  // Destroyed from a callback on the reader thread: that thread can't wait for itself. It only
  // touches the shared state, which it keeps alive, and ends on its next look at the stop flag.
  if (std::this_thread::get_id() == readerId_ && reader_.joinable()) reader_.detach();
}

Status Board::Set(int64_t led, rgb::Colour colour) {
  if (led < 0 || led >= kLEDLimit) return {};
  if (!Batches()) {
    const uint8_t params[] = {static_cast<uint8_t>(led), colour.R, colour.G, colour.B};
    return state_->send(kCmdSetRGBLED, params);
  }
  std::lock_guard lock(state_->mu);
  auto [it, added] = state_->at.try_emplace(led, state_->pending.size());
  if (added) {
    state_->pending.push_back(Led{led, colour});
  } else {
    state_->pending[it->second].c = colour;
  }
  return {};
}

Status Board::Flush() {
  std::vector<Led> leds;
  {
    std::lock_guard lock(state_->mu);
    leds.swap(state_->pending);
    state_->at.clear();
  }
  for (size_t from = 0; from < leds.size(); from += kBatch) {
    size_t count = std::min(kBatch, leds.size() - from);
    std::vector<uint8_t> params;
    params.reserve(1 + count * 4);
    params.push_back(static_cast<uint8_t>(count));
    for (size_t i = from; i < from + count; ++i) {
      params.insert(params.end(), {static_cast<uint8_t>(leds[i].n), leds[i].c.R, leds[i].c.G, leds[i].c.B});
    }
    TRY_VOID(state_->send(kCmdSetRGBLEDs, params));
  }
  return {};
}

Status Board::RestoreAll() {
  {
    std::lock_guard lock(state_->mu);
    state_->pending.clear();
    state_->at.clear();
  }
  const uint8_t params[] = {0};
  return state_->send(kCmdRGBControl, params);
}

Status Board::Release() {
  std::lock_guard lock(state_->mu);
  state_->pending.clear();
  state_->at.clear();
  const uint8_t params[] = {0};
  Status result = state_->write(kCmdRGBControl, params);
  state_->freed = true;
  return result;
}

void Board::OnKey(KeyFn fn) {
  std::lock_guard lock(state_->keyMu);
  state_->onKey = std::move(fn);
}

void Board::OnLost(LostFn fn) {
  std::optional<Error> lost;
  {
    std::lock_guard lock(state_->keyMu);
    state_->onLost = fn;
    lost = state_->lost;
  }
  // A loss before registration is still reported once, on a thread of its own: the caller may
  // hold locks that the callback takes. The thread owns copies of what it uses.
  if (lost && fn) std::thread([fn = std::move(fn), err = *lost] { fn(err); }).detach();
}

Status Board::Close() {
  state_->closed.store(true);
  stop_.request_stop();
  Status result = state_->dev->Close();
  if (std::this_thread::get_id() != readerId_) {
    std::lock_guard lock(joinMu_);
    if (reader_.joinable()) reader_.join();
  }
  return result;
}

Result<std::unique_ptr<Board>> New(std::unique_ptr<Stream> dev, std::string name) {
  auto state = std::make_shared<Board::State>(std::move(dev));
  std::unique_ptr<Board> board(new Board(state, std::move(name)));
  TRY_VOID(state->send(kCmdPairingInit, {}));
  TRY_VOID(state->send(kCmdProtocolVersion, {}));
  std::unique_lock lock(state->versionMu);
  if (state->versionCv.wait_for(lock, kProbe, [&] { return state->version.has_value(); })) {
    board->version_ = *state->version;
  }
  return board;
}

}  // namespace glintry::zsa
