// One poll of the music players over MPRIS: goal under 2 ms and no allocation of ours per poll
// once warm. Three players on a private session bus; the players' own thread is not counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "media/session.h"
#include "media/track.h"
#include "support/session_bus.h"

// Counting replacements of the global allocation functions, to see allocations per call.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Allocations made by the benchmark's own thread (libsystemd's own mallocs are not seen here).
thread_local long allocations = 0;

}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
  const long before = allocations;
  for (auto _ : state) {
    auto st = session->Read(tracks, {});
    benchmark::DoNotOptimize(st);
  }
  state.counters["allocs/poll"] =
      benchmark::Counter(static_cast<double>(allocations - before), benchmark::Counter::kAvgIterations);
  if (tracks.size() != 3) state.SkipWithError("the players were not all read");
}
BENCHMARK(BM_PollThreePlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
