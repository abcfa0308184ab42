// The engine's sink in engine mode: connection steps and test progress on standard error, and
// with -preview the keyboard's colours drawn in the terminal.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "base/out.h"
#include "engine/engine.h"

namespace glintry::cli {

class Terminal : public engine::Events {
 public:
  Terminal(bool preview, Out& out, Out& err) : preview_(preview), out_(out), err_(err) {}

  void Frame(const engine::Preview& p) override;
  void Step(const engine::Step& s) override;
  void Test(const engine::TestStatus& t) override;

  // Called once the test music has ended; set before the engine runs.
  std::function<void()> done;

 private:
  const bool preview_;
  Out& out_;
  Out& err_;
  std::mutex errMu_;  // steps and test lines come from several tasks
  int drawn_ = 0;     // used by Frame only
  std::string part_;  // used by Test only
};

}  // namespace glintry::cli
