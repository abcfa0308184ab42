// The picture pipe, the cross-fader, the rate adaptation, the audio queue and the start lock.
#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/log.h"
#include "diag/debug.h"
#include "engine/internal.h"

namespace glintry::engine::detail {

namespace {
// Decay of the analyser's levels: 0.8 at smoothing 0, 0.98 at 100.
double decayOf(const settings::Equaliser& s) { return 0.8 + 0.18 * static_cast<double>(s.Smoothing) / 100; }
}  // namespace

// A failed Equaliser::New returns through TRY before a pipe is made. A null `previous` means
// nothing carries over. The analyser and the peak holder are checked separately, so a changed peak
// setting can still keep the analyser.
Result<std::shared_ptr<Pipe>> NewPipe(const layout::Map& m, int rate, const Pipe* previous,
                                      const settings::Equaliser& set) {
  auto eq = TRY(Equaliser::New(m, set));
  auto p = std::make_shared<Pipe>();
  p->set = set;
  p->rate = rate;
  const double decay = decayOf(set);
  // The analyser carries over only when its bands, frequencies and sample rate all stay.
  if (previous != nullptr && previous->an && previous->eq->Bands() == eq->Bands() &&
      previous->set.Low == set.Low && previous->set.High == set.High && previous->rate == rate) {
    // The analyser is shared, not copied, so SetFall changes the decay for the previous pipe too.
    // The levels are copied along with it so that the bars go on from their present height.
    p->an = previous->an;
    p->an->SetFall(decay);
    eq->levels = previous->eq->levels;
  } else {
    p->an =
        std::make_shared<spectrum::Analyser>(rate, eq->Bands(), spectrum::Options{set.Low, set.High, decay});
  }
  if (eq->pk && previous != nullptr && previous->eq->pk && previous->set.PeakHold == set.PeakHold &&
      previous->set.PeakFall == set.PeakFall && previous->eq->Columns() == eq->Columns()) {
    eq->pk = previous->eq->pk;
  }
  p->eq = std::move(eq);
  return p;
}

// Given levels replace the analyser's for this frame, and the analyser isn't asked. Both ways end
// in eq->levels, which Bands reads afterwards, so Bands reports the frame made last.
bool Pipe::Frame(Clock::Mono now, const std::vector<int>* levels, bars::Frame& out) {
  if (levels != nullptr) {
    eq->levels.assign(levels->begin(), levels->end());
  } else {
    an->Frame(eq->Top(), eq->levels);
  }
  eq->Frame(now, out);
  if (set.Brightness < 100) {
    // Whole-number scaling that rounds down: at brightness 50 a channel of 255 becomes 12750 / 100
    // = 127.
    const int64_t b = set.Brightness;
    out.Recolour([b](rgb::Colour c) {
      return rgb::Colour{static_cast<uint8_t>(b * c.R / 100), static_cast<uint8_t>(b * c.G / 100),
                         static_cast<uint8_t>(b * c.B / 100)};
    });
  }
  return eq->Quiet();
}

// Gives each level as a share of the top, capped at 1 and rounded to hundredths: level 3 of top 8
// is 0.375, which becomes 0.38. A top of zero gives 0 instead of a division by zero.
void Pipe::Bands(std::vector<double>& out) const {
  const double top = eq->Top();
  out.resize(eq->levels.size());
  for (size_t i = 0; i < eq->levels.size(); ++i) {
    const double v = top > 0 ? std::min(eq->levels[i] / top, 1.0) : 0;
    out[i] = std::round(v * 100) / 100;
  }
}

// With k = 0 the result is `a`, with k = 1 it is `b`; from 200 to 100 at k = 0.25 it is 175. The
// clamp keeps the cast to uint8_t in range for a k outside 0 to 1.
rgb::Colour MixColour(rgb::Colour a, rgb::Colour b, double k) {
  auto mix = [k](uint8_t x, uint8_t y) {
    const double v = std::clamp(x + (y - x) * k, 0.0, 255.0);
    return static_cast<uint8_t>(std::round(v));
  };
  return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B)};
}

bool Fader::Frame(std::string_view id, const bars::Frame& show, Clock::Mono now,
                  std::chrono::nanoseconds length) {
  if (id != source) {
    // The first source has nothing to fade from, so its id is only stored.
    if (!source.empty() && length.count() > 0) {
      // `last` is what was shown last, perhaps a half-done blend, so a change during a fade goes
      // on from the colours on show without a jump.
      from = last;
      fading = true;
      start = now;
    }
    source.assign(id);
  }
  if (fading) {
    const double t = std::chrono::duration<double>(now - start) / std::chrono::duration<double>(length);
    // A length set to zero during a fade ends it here, whatever the division gave.
    if (length.count() <= 0 || t >= 1) {
      fading = false;
      from.Clear();
    } else {
      // Fast at first, then slowing: halfway through the time, k is 1 - 0.125 = 0.875.
      const double k = 1 - std::pow(1 - t, 3);
      next_.Clear();
      // Every old LED first fades towards black, then the LEDs of the new picture overwrite their
      // entries. The order matters: swapped, LEDs in both pictures would go dark.
      for (const auto& [led, c] : from) next_.Set(led, MixColour(c, {}, k));
      for (const auto& [led, c] : show) {
        const rgb::Colour* was = from.Find(led);
        next_.Set(led, MixColour(was ? *was : rgb::Colour{}, c, k));
      }
      std::swap(last, next_);
      return true;
    }
  }
  last = show;
  return false;
}

// A decision holds for one second unless the wanted rate changes, so the rate doesn't jump about
// with each measurement.
int Rate::Adapt(Clock::Mono now, int wanted, bool adapt, std::chrono::nanoseconds cost, double load) {
  if (decided && wanted == want && now - at < std::chrono::seconds(1)) return fps;
  decided = true;
  at = now;
  want = wanted;
  fps = wanted;
  slower.clear();
  if (!adapt) return wanted;
  if (cost.count() > 0) {
    // A quarter is added as headroom: a cost of 20 ms counts as 25 ms, which allows 40 frames a
    // second.
    const auto per = cost + cost / 4;
    const int sustainable = static_cast<int>(std::chrono::nanoseconds(std::chrono::seconds(1)) / per);
    if (sustainable < wanted) {
      fps = sustainable;
      const int64_t ms =
          std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(cost).count(), 1);
      slower = Sprintf("the keyboard takes %d ms a frame", ms);
    }
  }
  // A busy computer halves the wanted rate, unless the keyboard's limit is already that low; then
  // the keyboard stays the reason.
  if (load >= 0.9 && fps > wanted / 2) {
    fps = wanted / 2;
    slower = "the computer is busy";
  }
  // The cap at `wanted` comes last, so a wanted rate below kMinRate is kept as it is.
  fps = std::min(std::max(fps, kMinRate), wanted);
  if (fps == wanted) slower.clear();
  return fps;
}

void AudioQueue::Add(std::span<const float> samples) {
  std::lock_guard lock(mu);
  pending.insert(pending.end(), samples.begin(), samples.end());
  // Past the limit the oldest samples go, so the queue holds the newest kMaxPending.
  if (pending.size() > kMaxPending) pending.erase(pending.begin(), pending.end() - kMaxPending);
}

// The swap leaves the caller's emptied buffer in the queue, so storage is reused and the lock is
// held only briefly.
void AudioQueue::Take(std::vector<float>& out) {
  out.clear();
  std::lock_guard lock(mu);
  std::swap(out, pending);
}

void AudioQueue::Reset() {
  std::lock_guard lock(mu);
  pending.clear();
}

namespace {
constexpr auto kStuckAfter = std::chrono::seconds(30);
}

// Call with mu_ held. `alones_` only grows; LockAfterPasses compares it to see whether a lone hold
// began while it waited.
StartLock::Hold StartLock::hold(std::string_view by, bool alone) {
  const uint64_t id = ++next_;
  holders_.push_back({.id = id, .by = std::string(by), .since = clock_.Now(), .alone = alone});
  if (alone) ++alones_;
  return Hold(this, id);
}

bool StartLock::heldAlone() const {
  return std::any_of(holders_.begin(), holders_.end(), [](const Holder& h) { return h.alone; });
}

// Unlocks before it logs, so writing the message holds up nobody. With no holder, only waiters,
// there is nobody to name.
void StartLock::refuse(std::unique_lock<std::mutex>& lock, std::string_view by) {
  if (holders_.empty()) return;
  // The holder named is the one that has held it longest.
  auto oldest = std::min_element(holders_.begin(), holders_.end(),
                                 [](const Holder& a, const Holder& b) { return a.since < b.since; });
  const std::string holder = oldest->by;
  // Rounded to the second, halves away from zero.
  const Duration held =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.Now() - oldest->since + std::chrono::milliseconds(500));
  bool warn = false;
  // `warned` belongs to the holder, so a long hold is logged once and later refusals go to the
  // debug output.
  if (held >= kStuckAfter && !oldest->warned) {
    oldest->warned = true;
    warn = true;
  }
  lock.unlock();
  if (warn) {
    log::Printf("%s has been connecting for %v; the %s is waiting", holder, held, by);
  } else {
    diag::Debugf("%s waits: %s has been connecting for %v", by, holder, held);
  }
}

StartLock::Hold StartLock::Lock(std::string_view by) {
  std::unique_lock lock(mu_);
  // While this count is above zero, Try and TryPass refuse, so new holds can't keep a waiter out.
  ++waiting_;
  cv_.wait(lock, [&] { return holders_.empty(); });
  --waiting_;
  return hold(by, true);
}

StartLock::Hold StartLock::Try(std::string_view by) {
  std::unique_lock lock(mu_);
  if (holders_.empty() && waiting_ == 0) return hold(by, true);
  refuse(lock, by);
  return {};
}

// Passes under different names may run side by side; a second one under the same name is refused.
StartLock::Hold StartLock::TryPass(std::string_view by) {
  std::unique_lock lock(mu_);
  const bool same = std::any_of(holders_.begin(), holders_.end(), [&](const Holder& h) { return h.by == by; });
  if (!heldAlone() && !same && waiting_ == 0) return hold(by, false);
  refuse(lock, by);
  return {};
}

StartLock::Hold StartLock::LockAfterPasses(std::string_view by) {
  std::unique_lock lock(mu_);
  if (heldAlone()) {
    refuse(lock, by);
    return {};
  }
  // Read before the wait, under the lock, so that any lone hold granted meanwhile shows as a
  // difference.
  const uint64_t seen = alones_;
  ++waiting_;
  cv_.wait(lock, [&] { return holders_.empty() || alones_ != seen; });
  --waiting_;
  if (alones_ != seen) {
    // A start or a settings change came first and did the work; nor is a quit undone.
    cv_.notify_all();
    return {};
  }
  return hold(by, true);
}

void StartLock::release(uint64_t id) {
  {
    std::lock_guard lock(mu_);
    std::erase_if(holders_, [id](const Holder& h) { return h.id == id; });
  }
  // Wakes all waiters, since Lock and LockAfterPasses wait for different conditions.
  cv_.notify_all();
}

void StartLock::Hold::Release() {
  if (lock_ == nullptr) return;
  // The pointer is cleared before the release, so a second call does nothing.
  std::exchange(lock_, nullptr)->release(id_);
}

}  // namespace glintry::engine::detail
