// The frame sender and the null output.
#include "engine/sender.h"

#include "engine/devices.h"

namespace glintry::engine {

// One shared instance, made on the first call; C++ makes that first call thread-safe.
std::shared_ptr<rgb::LEDs> nobody() {
  static const auto kNobody = std::make_shared<Nobody>();
  return kNobody;
}

Sender::Sender(std::shared_ptr<rgb::LEDs> leds, const Clock& clock, bool task)
    : leds_(std::move(leds)), clock_(clock) {
  // Started in the body, when every member the task uses has been built.
  if (task) task_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

Sender::~Sender() { Stop(); }

void Sender::Stop() {
  // After the join the task is no longer joinable, so a second Stop, such as the destructor's,
  // does nothing.
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

Status Sender::Send(const bars::Frame* frame) {
  std::optional<Error> err;
  {
    std::lock_guard lock(mu_);
    if (frame != nullptr) {
      next_ = *frame;  // reuses next_'s storage
      hasNext_ = true;
    } else {
      next_.Clear();
      hasNext_ = false;
    }
    // The swap takes the error out, so each one is reported once, by Send or by Failure.
    err.swap(err_);
    woken_ = true;
  }
  wake_.notify_one();
  if (err) return Fail(std::move(*err));
  return {};
}

Status Sender::Failure() {
  std::optional<Error> err;
  {
    std::lock_guard lock(mu_);
    err.swap(err_);
  }
  if (err) return Fail(std::move(*err));
  return {};
}

std::chrono::nanoseconds Sender::Cost() {
  std::lock_guard lock(mu_);
  return took_;
}

void Sender::Settle() {
  std::unique_lock lock(mu_);
  // The waiting frame goes first, under the same lock, so the task can't start on it once the
  // present write ends.
  next_.Clear();
  hasNext_ = false;
  idle_.wait(lock, [&] { return !busy_; });
}

Status Sender::Restore() {
  {
    std::unique_lock lock(mu_);
    next_.Clear();
    hasNext_ = false;
    idle_.wait(lock, [&] { return !busy_; });
    // Taking busy_ gives this call shown_ and the output, while mu_ stays free and Send needn't
    // wait for the keyboard.
    busy_ = true;
  }
  // Forgotten so that the next write sets every key again.
  shown_.Clear();
  Status st = leds_->RestoreAll();
  {
    std::lock_guard lock(mu_);
    busy_ = false;
  }
  idle_.notify_all();
  return st;
}

bool Sender::Drain() {
  {
    std::lock_guard lock(mu_);
    woken_ = false;
    if (busy_ || !hasNext_) return false;
    // The frame moves to writing_ so that Send can fill next_ during the write.
    std::swap(writing_, next_);
    next_.Clear();
    hasNext_ = false;
    busy_ = true;
  }
  const Clock::Mono start = clock_.Now();
  auto [count, st] = write(writing_);
  finish(start, count, std::move(st));
  return true;
}

void Sender::finish(Clock::Mono start, int count, Status st) {
  const auto took = clock_.Now() - start;
  {
    std::lock_guard lock(mu_);
    busy_ = false;
    if (!st) err_ = std::move(st).error();
    // Each write moves the average by a fifth of the difference: 10 ms, then a write of 20 ms,
    // gives 12 ms. Writes that set no key don't count.
    if (count > 0) took_ = took_.count() == 0 ? took : took_ + (took - took_) / 5;
    if (hasNext_) woken_ = true;
  }
  idle_.notify_all();
}

bool Sender::WriteHere(const bars::Frame& frame) {
  auto* quick = dynamic_cast<QuickFlusher*>(leds_.get());
  if (quick == nullptr) return false;
  {
    std::lock_guard lock(mu_);
    if (busy_ || hasNext_) return false;
    busy_ = true;
  }
  // Checked only after busy_ is taken, because leavesOut reads shown_. The zero count leaves the
  // measured cost alone.
  if (!quick->Quick() || leavesOut(frame)) {
    finish(clock_.Now(), 0, {});
    return false;
  }
  const Clock::Mono start = clock_.Now();
  bool sent = false;
  auto [count, st] = write(frame, quick, &sent);
  const bool failed = !st;
  finish(start, count, std::move(st));
  // Stored but not sent: the task's Flush sends it (its write finds no key to set).
  if (!sent && !failed) {
    {
      std::lock_guard lock(mu_);
      // A frame that Send handed over meanwhile is newer and stays.
      if (!hasNext_) {
        next_ = frame;
        hasNext_ = true;
      }
      woken_ = true;
    }
    wake_.notify_one();
  }
  return true;
}

void Sender::run(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, stop, [&] { return woken_; });
      if (stop.stop_requested()) return;
    }
    Drain();
  }
}

// Walks both frames side by side, which relies on both being in ascending LED order. With 1 and 4
// shown and a frame of 1, 3 and 5, the walk stops at 5, so 4 is left out.
bool Sender::leavesOut(const bars::Frame& frame) const {
  auto f = frame.begin();
  for (const auto& [led, c] : shown_) {
    while (f != frame.end() && f->first < led) ++f;
    if (f == frame.end() || f->first != led) return true;
  }
  return false;
}

std::pair<int, Status> Sender::write(const bars::Frame& frame, QuickFlusher* quick, bool* sent) {
  // A shown key that the frame leaves out goes back to the keyboard's own lighting: put every
  // key back and write the frame whole.
  if (leavesOut(frame)) {
    if (auto st = leds_->RestoreAll(); !st) return {0, st};
    shown_.Clear();
  }
  const Clock::Mono now = clock_.Now();
  if (!refreshed_ || now - *refreshed_ >= kRefreshEvery) {
    // With nothing recorded as shown, every key counts as changed and is set again.
    shown_.Clear();
    refreshed_ = now;
  }
  int count = 0;
  for (const auto& [led, c] : frame) {
    const rgb::Colour* was = shown_.Find(led);
    if (was != nullptr && *was == c) continue;
    if (auto st = leds_->Set(led, c); !st) return {count, st};
    // Recorded only after Set succeeds, so a key that failed is tried again with the next frame.
    shown_.Set(led, c);
    ++count;
  }
  if (quick != nullptr) {
    // Runs even when no key changed, as colours stored earlier may still be unsent.
    auto r = quick->TryFlush();
    if (!r) return {count, Fail(r.error())};
    *sent = *r;
    return {count, Status{}};
  }
  if (auto* f = dynamic_cast<rgb::Flusher*>(leds_.get())) return {count, f->Flush()};
  return {count, Status{}};
}

}  // namespace glintry::engine
