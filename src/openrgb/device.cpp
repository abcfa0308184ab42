// The OpenRGB keyboard device: lazy per-LED control, whole-frame updates, hand-back and loss.
#include "openrgb/device.h"

#include <algorithm>
#include <condition_variable>

#include "base/format.h"
#include "openrgb/client_state.h"

namespace glintry::openrgb {

// Stores colours in a frame buffer and sends the whole frame when flushed, under mu_. The first
// Set or SetAll passes through enterDirect, which switches the controller to per-LED control and
// prepares buf_; later changes only mark dirty_. Before sending, flushLocked and RestoreAll call
// follow, which finds the controller again after the server's device list has changed. RestoreAll
// ends direct control and sends back the mode read at opening. Loss watchers run on their own
// threads and share the client's state, not the device.
Device::Device(std::shared_ptr<Client> c, openrgb::Controller ctl) : c_(std::move(c)), ctl_(std::move(ctl)) {}

Device::~Device() {
  std::vector<std::jthread> watchers;
  {
    // Swapped out under the lock, so that the joins below run without holding watchMu_.
    std::lock_guard lock(watchMu_);
    watchers.swap(watchers_);
  }
  for (auto& w : watchers) {
    w.request_stop();
    // The loss function may drop the last reference to the device: never join from inside it.
    if (w.get_id() == std::this_thread::get_id()) w.detach();
  }
}

// Tells whether the controller is still there. With no list change pending it answers from gone_;
// otherwise it reads the list again and matches with same(). Only Index is taken over, so ctl_
// keeps the modes and colours that RestoreAll sends back.
Result<bool> Device::follow() {
  if (!c_->st_->changed.load()) return !gone_;
  std::vector<openrgb::Controller> list = TRY(c_->Controllers());
  int at = same(list, ctl_);
  if (at < 0) {
    gone_ = true;
    return false;
  }
  ctl_.Index = list[static_cast<size_t>(at)].Index;
  gone_ = false;
  if (direct_) {
    TRY_VOID(c_->send(ctl_.Index, setCustomMode, {}));
    dirty_ = true;  // the renumbered controller gets every LED again
  }
  return true;
}

Status Device::enterDirect() {
  if (direct_) return {};
  bool present = TRY(follow());
  // direct_ is still false during follow() above, so the mode switch is sent once, here. If the
  // controller is absent, direct_ is set all the same and follow() sends the switch when it
  // returns.
  if (present) TRY_VOID(c_->send(ctl_.Index, setCustomMode, {}));
  direct_ = true;
  buf_.assign(ctl_.LEDs.size(), rgb::Colour{});
  if (ctl_.ActiveMode >= 0 && static_cast<size_t>(ctl_.ActiveMode) < ctl_.Modes.size() &&
      ctl_.Modes[static_cast<size_t>(ctl_.ActiveMode)].ColourMode == colourPerLED) {
    // The frame starts from the colours on show only if the active mode is per-LED; the shorter of
    // the two lists limits the copy.
    std::copy_n(ctl_.Colours.begin(), std::min(buf_.size(), ctl_.Colours.size()), buf_.begin());
  }
  return {};
}

Status Device::Set(int64_t led, rgb::Colour colour) {
  std::lock_guard lock(mu_);
  if (led < 0 || led >= static_cast<int64_t>(ctl_.LEDs.size())) {
    return Fail(Errorf("openrgb: %s: %w %d", ctl_.Name, ErrNoLED, led));
  }
  TRY_VOID(enterDirect());
  buf_[static_cast<size_t>(led)] = colour;
  dirty_ = true;
  return {};
}

Status Device::flushLocked() {
  // This comes before the dirty_ test because follow() can set dirty_ and change the index used
  // below.
  bool present = TRY(follow());
  if (!present || !dirty_) return {};
  dirty_ = false;
  return c_->send(ctl_.Index, updateLEDs, encodeColours(buf_));
}

Status Device::Flush() {
  std::lock_guard lock(mu_);
  return flushLocked();
}

bool Device::Quick() const {
  std::unique_lock lock(mu_, std::try_to_lock);
  return lock && direct_ && !gone_ && !c_->st_->changed.load();
}

Result<bool> Device::TryFlush() {
  std::unique_lock lock(mu_, std::try_to_lock);
  if (!lock || !direct_ || gone_ || c_->st_->changed.load()) return false;
  if (!dirty_) return true;
  const bool sent = TRY(c_->trySend(ctl_.Index, updateLEDs, encodeColours(buf_)));
  if (sent) dirty_ = false;
  return sent;
}

Status Device::SetAll(rgb::Colour colour) {
  std::lock_guard lock(mu_);
  TRY_VOID(enterDirect());
  std::fill(buf_.begin(), buf_.end(), colour);
  dirty_ = true;
  return flushLocked();
}

Status Device::RestoreAll() {
  std::lock_guard lock(mu_);
  if (!direct_) return {};
  // Called while direct_ is still set, since the flags are cleared before the result is looked at:
  // after a failure, another RestoreAll returns at once.
  auto present = follow();
  direct_ = false;
  dirty_ = false;
  if (!present) return Fail(present.error());
  if (!*present) return {};
  if (ctl_.ActiveMode >= 0 && static_cast<size_t>(ctl_.ActiveMode) < ctl_.Modes.size()) {
    const Mode& m = ctl_.Modes[static_cast<size_t>(ctl_.ActiveMode)];
    TRY_VOID(c_->send(ctl_.Index, updateMode, encodeMode(static_cast<uint32_t>(ctl_.ActiveMode), m.raw_)));
    if (m.ColourMode == colourPerLED) return c_->send(ctl_.Index, updateLEDs, encodeColours(ctl_.Colours));
  }
  return {};
}

void Device::OnLost(std::function<void(const Error&)> fn) {
  std::shared_ptr<Client::State> st = c_->st_;
  std::lock_guard lock(watchMu_);
  watchers_.emplace_back([st, fn = std::move(fn)](std::stop_token stop) {
    Error cause;
    {
      std::unique_lock l(st->qmu);
      // The wait returns the predicate's value, so false means a stop was requested before the
      // connection ended.
      if (!st->cv.wait(l, stop, [&] { return st->done; })) return;  // the device went away
      cause = st->readErr;
    }
    if (st->closed.load()) return;  // asked for through Close
    if (cause.Message().empty()) cause = ErrEOF;
    fn(Errorf("openrgb: lost the connection: %w", cause));
  });
}

Status Device::Close() { return c_->Close(); }

openrgb::Controller Device::Controller() const {
  std::lock_guard lock(mu_);
  return ctl_;
}

Result<std::string> Device::Keyboard() const {
  std::lock_guard lock(mu_);
  return ctl_.Name;
}

std::string Device::Name(int64_t led) const {
  std::lock_guard lock(mu_);
  if (led < 0 || led >= static_cast<int64_t>(ctl_.LEDs.size())) return "";
  return ctl_.LEDs[static_cast<size_t>(led)];
}

Result<std::optional<Grid>> Device::Map() const {
  std::lock_guard lock(mu_);
  return ctl_.Map();
}

}  // namespace glintry::openrgb
