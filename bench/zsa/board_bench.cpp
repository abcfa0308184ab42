// The cost of one frame on a ZSA board: every LED set (some twice) and flushed, against a stream
// that only counts reports, so the figure is the board's own work.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "zsa/board.h"

namespace glintry::zsa {
namespace {

// Answers the version request with `version` once, then takes every report.
class CountingStream final : public Stream {
 public:
  explicit CountingStream(uint8_t version) : version_(version) {}
  Result<size_t> Read(std::span<uint8_t> into, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || asked_; });
    if (closed_) return Fail(ErrClosed());
    if (!asked_) return size_t{0};
    asked_ = false;
    into[0] = kEvtProtocolVersion;
    into[1] = version_;
    return size_t{2};
  }
  Result<size_t> Write(std::span<const uint8_t> report) override {
    if (report[1] == kCmdProtocolVersion) {
      std::lock_guard lock(mu_);
      asked_ = true;
      cv_.notify_all();
    }
    return report.size();
  }
  Status Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint8_t version_;
  bool asked_ = false;
  bool closed_ = false;
};

void BM_Frame(benchmark::State& state) {
  const auto version = static_cast<uint8_t>(state.range(0));
  constexpr int kLEDs = 72;  // a moonlander
  auto board = New(std::make_unique<CountingStream>(version), "Moonlander Mark I");
  if (!board) {
    state.SkipWithError(board.error().Message().c_str());
    return;
  }
  uint8_t shade = 0;
  for (auto _ : state) {
    ++shade;
    for (int led = 0; led < kLEDs; ++led) (void)(*board)->Set(led, {shade, uint8_t(led), 0});
    for (int led = 0; led < kLEDs; led += 4) (void)(*board)->Set(led, {0, shade, 0});  // an effect on top
    benchmark::DoNotOptimize((*board)->Flush());
  }
  state.SetItemsProcessed(state.iterations() * kLEDs);
}
BENCHMARK(BM_Frame)->Arg(5)->Arg(6);

}  // namespace
}  // namespace glintry::zsa
