// Cost of one frame on a 104-key OpenRGB keyboard over loopback TCP to the simulator: time per
// frame and bytes on the wire per frame, when every key changes and when one key does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "openrgb/client.h"
#include "openrgb/device.h"
#include "openrgb/sim/sim.h"

namespace {

using namespace glintry;
using namespace glintry::openrgb;
using namespace std::chrono_literals;

// Bytes the simulator has read once it has stopped receiving.
uint64_t settled(const sim::Server& s) {
  uint64_t last = s.BytesReceived();
  for (;;) {
    std::this_thread::sleep_for(20ms);
    uint64_t now = s.BytesReceived();
    if (now == last) return now;
    last = now;
  }
}

void BM_Frame(benchmark::State& state) {
  const int changed = static_cast<int>(state.range(0));
  auto s =
      sim::Server::Start({sim::Keyboard104("Bench Keyboard")}, {.port = 0, .protocol = 1, .keep = false});
  if (!s) {
    state.SkipWithError(s.error().Message().c_str());
    return;
  }
  auto c = Dial((*s)->Addr());
  if (!c) {
    state.SkipWithError(c.error().Message().c_str());
    return;
  }
  auto d = (*c)->Open("");
  if (!d || !(*d)->SetAll(rgb::Colour{})) {
    state.SkipWithError("open failed");
    return;
  }
  uint64_t before = settled(**s);
  uint8_t v = 0;
  for (auto _ : state) {
    ++v;
    for (int i = 0; i < changed; ++i) (void)(*d)->Set(i, rgb::Colour{v, static_cast<uint8_t>(i), 0});
    if (!(*d)->Flush()) state.SkipWithError("flush failed");
  }
  uint64_t after = settled(**s);
  state.counters["bytes_per_frame"] =
      static_cast<double>(after - before) / static_cast<double>(state.iterations());
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->Arg(104)->Arg(1)->ArgName("changed_keys")->UseRealTime();

// The in-memory part alone: storing 104 colours and building the packet data.
void BM_SetAndEncode(benchmark::State& state) {
  std::vector<rgb::Colour> buf(104);
  uint8_t v = 0;
  for (auto _ : state) {
    ++v;
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = rgb::Colour{v, static_cast<uint8_t>(i), 0};
    Bytes packet = encodePacket(0, updateLEDs, encodeColours(buf));
    benchmark::DoNotOptimize(packet.data());
  }
}
BENCHMARK(BM_SetAndEncode);

}  // namespace
