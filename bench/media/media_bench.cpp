// One poll of the music players over MPRIS: goal under 2 ms and no allocation of ours per poll
// once warm. Three players on a private session bus; the players' own thread is not counted.
#include <benchmark/benchmark.h>

#include "media/session.h"
#include "media/track.h"
#include "support/allocations.h"
#include "support/session_bus.h"

namespace {

using namespace glintry;
using glintry::testing::FakePlayer;

FakePlayer::State song(std::string title, std::string status) {
  FakePlayer::State s;
  s.Status = std::move(status);
  s.Title = std::move(title);
  s.Artists = {"An Artist", "Another"};
  s.Album = "An Album";
  s.ArtURL = "https://covers.example/0123456789abcdef.jpg";
  s.LengthUs = 215'000'000;
  s.PositionUs = 42'000'000;
  return s;
}

void BM_PollThreePlayers(benchmark::State& state) {
  glintry::testing::SessionBus bus;
  FakePlayer spotify(bus.Address(), "spotify", "Spotify", song("Playing Song", "Playing"));
  FakePlayer vlc(bus.Address(), "vlc", "VLC media player", song("Paused Song", "Paused"));
  FakePlayer other(bus.Address(), "firefox.instance_1_23", "Mozilla Firefox", song("A Video", "Paused"));
  auto session = media::NewBus(bus.Address());
  std::vector<media::Track> tracks;
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(session->Read(tracks, {}));
  const long before = glintry::bench::ThreadAllocations();
  for (auto _ : state) {
    auto st = session->Read(tracks, {});
    benchmark::DoNotOptimize(st);
  }
  state.counters["allocs/poll"] = benchmark::Counter(
      static_cast<double>(glintry::bench::ThreadAllocations() - before), benchmark::Counter::kAvgIterations);
  if (tracks.size() != 3) state.SkipWithError("the players were not all read");
}
BENCHMARK(BM_PollThreePlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
