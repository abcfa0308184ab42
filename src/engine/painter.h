// The frame loop's state: one tick composes a frame, hands it to the sender and the window.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bars/frame.h"
#include "base/clock.h"
#include "engine/compose.h"
#include "engine/engine.h"
#include "engine/internal.h"
#include "engine/preview.h"
#include "engine/sender.h"

namespace glintry::engine {

// Run drives one painter; tests and benchmarks drive one tick at a time.
class Painter {
 public:
  // With `senderTasks` false the senders run no task; Drain writes what waits.
  explicit Painter(Engine& e, bool senderTasks = true);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // One tick at `now`; a failure inside is caught, logged and the keyboard handed back.
  void Paint(Clock::Mono now);
  // Hands the keyboard back and stops the sender.
  void Close();
  // Writes the frame waiting in the sender (when it runs no task).
  bool Drain() { return send_ ? send_->Drain() : false; }
  Sender* sender() { return send_.get(); }

 private:
  void frame(Clock::Mono now);
  void restore();
  void swapSender(std::shared_ptr<rgb::LEDs> out);

  Engine& e_;
  bool senderTasks_;
  std::unique_ptr<Sender> send_;
  std::shared_ptr<rgb::LEDs> out_;
  Clock::Mono quietSince_{};
  bool quiet_ = false;  // quietSince_ is set
  bool cleared_ = false;
  Preview lastPreview_;
  bool previewed_ = false;
  Clock::Mono lastShown_{};
  Clock::Mono lastSent_{};
  bool sent_ = false;
  // The frame last handed to the sender and when; an unchanged frame is handed over again only
  // for the sender's periodic rewrite, or once the keyboard was handed back (`handed_` false).
  bars::Frame handedFrame_;
  Clock::Mono handedAt_{};
  bool handed_ = false;
  bool finderOn_ = false;
  int64_t lit_ = -1;
  int panics_ = 0;
  Clock::Mono lastPanic_{};
  detail::Rate rate_;
  detail::Composer composer_;

  // Reused from tick to tick.
  bars::Frame pipeFrame_, base_;
  std::vector<int> levels_;
  Preview preview_;
};

}  // namespace glintry::engine
