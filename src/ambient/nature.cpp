// The nature and mood scenes: rain, zen, autumn, aurora, ocean, fireflies, snow, embers,
// breathing, lava, starfield, code and sunrise.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ambient/scenes.h"

namespace glintry::ambient {
namespace detail {
namespace {

using std::numbers::pi;

// Keeps the elements for which `update` returns true, in order, compacting the list in place so
// that a scene in a steady state never grows its memory.
template <class T, class F>
void keepIf(std::vector<T>& list, F update) {
  // kept never passes i, so no element is overwritten before it was read. Dropping b from a, b, c
  // copies c into slot 1 and cuts the size to 2. update runs once per element and must not add to
  // the same list.
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (update(list[i])) {
      if (kept != i) list[kept] = list[i];
      ++kept;
    }
  }
  list.resize(kept);
}

// Room for the moving things of a scene, reserved when it is made so that painting allocates
// only when a board is unusually large. Stars live longest (a slow one crosses the board in
// about C seconds while a new one comes every 0.12 s), so they get more room.
constexpr size_t kReserve = 64;
// At one star every 0.12 s this holds about 30 seconds' worth.
constexpr size_t kStarReserve = 256;

}  // namespace

// Drops are updated before splashes, so a splash already shows in the frame in which its drop
// lands.
void rain::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kSpawn = 0.26;
  constexpr double kSplashTime = 0.7;
  const double dt = tick.step(elapsed);
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  // At most one drop starts per tick; a frame of 16 ms has a chance of about 6%. The column test
  // comes first because a board without columns has none to pick.
  if (C >= 1 && chance(rnd, dt, kSpawn)) {
    drop d;
    d.c = rnd.pick(C);
    // Truncation takes -0.5 to row 0, so a new drop is lit on the top row at once.
    d.y = -0.5;
    d.v = 2.2 + rnd.draw();
    drops.push_back(d);
  }
  f.Fill(pal.at(3), 0.12);
  keepIf(drops, [&](drop& d) {
    d.y += d.v * dt;
    if (d.y >= static_cast<double>(R)) {
      splashes.emplace_back(d.c, s);
      return false;
    }
    const int64_t row = truncCell(d.y);
    f.Light(row - 1, d.c, pal.at(1), 0.35);
    f.Light(row, d.c, pal.at(0), 0.9);
    return true;
  });
  keepIf(splashes, [&](const std::pair<int64_t, double>& sp) {
    const double k = (s - sp.second) / kSplashTime;
    // A splash dated after the present (the scene clock went back) would stay lit until the clock
    // caught up with it, perhaps for hours: it ends at once instead.
    if (k >= 1 || k < 0) return false;
    for (int64_t d = -2; d <= 2; ++d) {
      // The ring spreads to 2k columns from the centre: at k = 0 only the middle key is lit, at k
      // = 0.5 the keys one column away, and near the end those two away.
      if (std::abs(std::abs(static_cast<double>(d)) - 2 * k) < 0.7) {
        f.Light(R - 1, sp.first + d, pal.at(2), 0.7 * (1 - k));
      }
    }
    return true;
  });
}

// Depends on the time alone, so a jump of the clock needs no care. The wave runs right and up
// about every 16 s, while the colour takes some 57 s to go there and back.
void zen::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const double s = seconds(elapsed);
  const RGB colour = mix(pal.at(0), pal.at(1), (std::sin(s / 9) + 1) / 2);
  for (int64_t r = 0; r < f.board().Rows(); ++r) {
    for (int64_t c = 0; c < f.board().Cols(); ++c) {
      const double rr = static_cast<double>(r), cc = static_cast<double>(c);
      f.Light(r, c, colour, 0.18 + 0.16 * std::sin(s / 2.6 - 0.35 * cc + 0.2 * rr));
    }
  }
}

void autumn::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kSpawn = 0.35;
  const double dt = tick.step(elapsed);
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  // Half of each 15 s cycle is calm and leaves drift at 1.5 columns a second; at the peak of a
  // gust they reach 4.
  const double gust = std::max(0.0, std::sin(s / 2.4));
  if (chance(rnd, dt, kSpawn)) {
    leaf l;
    l.x = -0.5;
    l.r = rnd.draw() * static_cast<double>(R);
    l.ph = rnd.draw() * 6;
    // The colour is drawn once and stored, so a leaf keeps it for its whole flight. Role 3 is left
    // for the background.
    l.col = pal.at(rnd.pick(3));
    leaves.push_back(l);
  }
  f.Fill(pal.at(3), 0.15);
  keepIf(leaves, [&](leaf& l) {
    l.x += (1.5 + 2.5 * gust) * dt;
    // The sway carries a leaf about a quarter of a row up and down. Its own phase keeps the leaves
    // out of step with each other.
    l.r += std::sin(s / 0.4 + l.ph) * dt / 1.5;
    if (l.x >= static_cast<double>(C + 1)) return false;
    f.Light(roundCell(l.r), floorCell(l.x), l.col, 0.95);
    return true;
  });
}

void aurora::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const double s = seconds(elapsed);
  for (int64_t r = 0; r < f.board().Rows(); ++r) {
    for (int64_t c = 0; c < f.board().Cols(); ++c) {
      const double rr = static_cast<double>(r), cc = static_cast<double>(c);
      const RGB colour = mix(pal.at(0), pal.at(1), (std::sin(s / 3 + 0.3 * cc) + 1) / 2);
      // One wave runs left and the other right, so bright curtains form where they meet. Each row
      // further down loses 0.12, which keeps the light near the top.
      const double level =
          0.15 + 0.35 * (std::sin(s / 1.3 + 0.55 * cc) + std::sin(0.23 * cc - s / 2.1 + 1)) - 0.12 * rr;
      f.Light(r, c, colour, level);
    }
  }
}

void ocean::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  for (int64_t r = 0; r < R; ++r) {
    for (int64_t c = 0; c < f.board().Cols(); ++c) {
      const double cc = static_cast<double>(c);
      // The water height in rows from the bottom edge, between 0.1 and 3.1.
      const double h = 1.6 + 1.1 * std::sin(0.6 * cc - s / 0.8) + 0.4 * std::sin(2 * s + 1.3 * cc);
      const double d = static_cast<double>(R - r);
      // The crest band is one row high, so a column has at most one crest key. At h = 2 the bottom
      // row is water, the second the crest and the third air.
      if (d < h - 0.6) {
        f.Light(r, c, pal.at(0), 0.75);
      } else if (d < h + 0.4) {
        f.Light(r, c, pal.at(1), 0.85);
      } else {
        f.Light(r, c, pal.at(0), 0.06);
      }
    }
  }
}

void fireflies::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr int kFlies = 7;
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  f.Fill(pal.at(1), 0.2);
  // Also keeps the division and remainder by C below from meeting a zero.
  if (R * C == 0) return;
  for (int n = 0; n < kFlies; ++n) {
    // p counts a fly's blinks, each 2.3 s long, and n shifts the flies against each other. The
    // whole part k chooses the key, and it changes only when the brightness a is 0, so the jump to
    // another key is not seen.
    const double p = 0.37 * n + s / 2.3;
    const double k = std::floor(p);
    const double a = std::sin(pi * (p - k));
    if (a > 0.05) {
      // With seven flies, n + 7k differs for each fly and blink. The result numbers the keys row
      // by row: on 10 columns, 23 is row 2, column 3.
      const int64_t m = truncCell(static_cast<double>(R * C) * noise(n + 7 * k));
      if (m < 0) continue;
      f.Light(m / C, m % C, pal.at(0), a);
    }
  }
}

void snow::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kSpawn = 0.42;
  constexpr double kFlakeDepth = 0.34;
  constexpr double kMeltSeconds = 30;
  const double dt = tick.step(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  // Must come before the pile is indexed below. A change in width clears all the snow lying there.
  if (static_cast<int64_t>(pile.size()) != C) pile.assign(static_cast<size_t>(C), 0.0);
  if (C >= 1 && chance(rnd, dt, kSpawn)) {
    drop d;
    d.c = rnd.pick(C);
    d.y = -0.5;
    d.v = 0.7 + 0.5 * rnd.draw();
    flakes.push_back(d);
  }
  f.Fill(pal.at(1), 0.18);
  keepIf(flakes, [&](drop& d) {
    d.y += d.v * dt;
    // Flakes stop one row earlier than raindrops do, because the bottom row shows the pile.
    if (d.y >= static_cast<double>(R - 1)) {
      // A flake over a column the board no longer has (it narrowed) just melts away.
      if (d.c >= 0 && d.c < C) {
        auto& depth = pile[static_cast<size_t>(d.c)];
        // Three flakes in quick succession fill a column; more add nothing.
        depth = std::min(1.0, depth + kFlakeDepth);
      }
      return false;
    }
    f.Light(truncCell(d.y), d.c, pal.at(0), 0.85);
    return true;
  });
  for (int64_t c = 0; c < C; ++c) {
    auto& depth = pile[static_cast<size_t>(c)];
    // Melting follows dt, not the number of frames. A full column lasts 30 s and a single flake
    // about 10 s.
    depth = std::max(0.0, depth - dt / kMeltSeconds);
    if (depth > 0) f.Light(R - 1, c, pal.at(0), 0.25 + 0.6 * depth);
  }
}

void embers::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kSpawn = 0.3;
  const double dt = tick.step(elapsed);
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  // Changes every 0.09 s, so the noise holds still in between and the flicker does not depend on
  // the frame rate.
  const double flick = std::floor(s / 0.09);
  for (int64_t r = 0; r < R; ++r) {
    for (int64_t c = 0; c < C; ++c) {
      // The bottom row has heat 1, the next two 0.62 and 0.24, and all rows above none.
      const double heat = std::max(0.0, 1 - 0.38 * static_cast<double>(R - r - 1));
      const double x = (0.7 + 0.3 * noise(static_cast<double>(c + C * r) * 3.1 + flick)) * heat;
      f.Light(r, c, mix(pal.at(0), pal.at(1), x), 0.08 + 0.85 * x);
    }
  }
  if (C >= 1 && chance(rnd, dt, kSpawn)) {
    drop d;
    d.c = rnd.pick(C);
    d.y = static_cast<double>(R) - 1.2;
    d.v = 1.4 + rnd.draw();
    sparks.push_back(d);
  }
  keepIf(sparks, [&](drop& d) {
    d.y -= d.v * dt;
    if (d.y <= -1) return false;
    // Floor rather than truncation, so a spark leaves the top row as soon as y is below 0. It dims
    // with height, as y + 1 shrinks against R.
    f.Light(floorCell(d.y), d.c, pal.at(2), 0.9 * std::min(1.0, (d.y + 1) / static_cast<double>(R)));
    return true;
  });
}

void breathing::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const int64_t R = f.board().Rows();
  // The breath fills the board from the bottom, h rows high.
  const double h = BreathPhase(elapsed).second * static_cast<double>(R);
  for (int64_t r = 0; r < R; ++r) {
    const double k = static_cast<double>(R - r);
    // The row at the edge is lit by the part that is filled. With 4 rows and h = 2.5, the lower
    // two get 0.75, the third 0.375 and the top one the floor of 0.05.
    const double level = h >= k ? 0.75 : std::max(0.05, 0.75 * (h - k + 1));
    for (int64_t c = 0; c < f.board().Cols(); ++c) f.Light(r, c, pal.at(0), level);
  }
}

void lava::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  f.Fill(pal.at(2), 0.16);
  double cx[3], cy[3];
  for (int i = 0; i < 3; ++i) {
    cx[i] = (0.2 + 0.3 * i) * static_cast<double>(C) + 1.5 * std::sin(2 * i + s / 7);
    // Each blob moves between the top and bottom rows at its own pace, about 31, 42 and 53 s a
    // cycle, so the pattern takes long to repeat.
    cy[i] = static_cast<double>(R - 1) * (0.5 + 0.5 * std::sin(s / (5 + 1.7 * i) + i));
  }
  for (int64_t r = 0; r < R; ++r) {
    for (int64_t c = 0; c < C; ++c) {
      double fi[3];
      for (int i = 0; i < 3; ++i) {
        const double dr = static_cast<double>(r) - cy[i];
        const double dc = static_cast<double>(c) - cx[i];
        // The field is 2 at a blob's centre and falls with distance; columns count half as much as
        // rows, so blobs are wider than high. The 0.6 prevents a division by zero.
        fi[i] = 1.2 / (dr * dr + 0.25 * dc * dc + 0.6);
      }
      const double field = fi[0] + fi[1] + fi[2];
      // Divided by field, this is the average of 0, 0.5 and 1 weighted by each blob's share, so
      // the colour changes smoothly where blobs merge.
      const double warm = 0.5 * (0 * fi[0] + 1 * fi[1] + 2 * fi[2]);
      // A blob alone passes this within about one row or two columns of its centre. Between two
      // blobs the sum can pass it where neither would, which joins them.
      if (field > 0.7) {
        f.Light(r, c, mix(pal.at(0), pal.at(1), warm / field), std::min(1.0, 0.45 + 0.35 * field));
      }
    }
  }
}

void starfield::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kSpawn = 0.12;
  const double dt = tick.step(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  f.Fill(pal.at(2), 0.1);
  if (R >= 1 && chance(rnd, dt, kSpawn)) {
    star st;
    st.v = 1 + 5 * rnd.draw();
    st.r = rnd.pick(R);
    st.x = static_cast<double>(C) + 0.5;
    stars.push_back(st);
  }
  keepIf(stars, [&](star& st) {
    st.x -= st.v * dt;
    if (st.x < -1) return false;
    // Speed stands for closeness: 0 for the slowest star and 1 for the fastest. Stars faster than
    // 4 columns a second also get a trail on the right, the side they come from.
    const double near = (st.v - 1) / 5;
    const double level = 0.3 + 0.65 * near;
    const int64_t col = floorCell(st.x);
    f.Light(st.r, col, mix(pal.at(1), pal.at(0), near), level);
    if (near > 0.6) f.Light(st.r, col + 1, pal.at(1), 0.35 * level);
    return true;
  });
}

void code::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kSpawn = 0.18;
  const double dt = tick.step(elapsed);
  const double s = seconds(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  f.Fill(pal.at(2), 0.08);
  if (C >= 1 && chance(rnd, dt, kSpawn)) {
    stream st;
    st.c = rnd.pick(C);
    st.y = -1;
    st.v = 3 + 4 * rnd.draw();
    st.n = 2 + 3 * rnd.draw();
    streams.push_back(st);
  }
  const double flick = std::floor(s / 0.12);
  keepIf(streams, [&](stream& st) {
    st.y += st.v * dt;
    // The stream stays until its tail has left too, not just its head.
    if (st.y - st.n > static_cast<double>(R)) return false;
    const int64_t head = floorCell(st.y);
    f.Light(head, st.c, pal.at(0), 1);
    for (int64_t k = 1; static_cast<double>(k) <= st.n; ++k) {
      const double kk = static_cast<double>(k);
      // The noise is tied to the distance from the head and the column, and renewed every 0.12 s.
      // The last factor stays above 0 up to the tail's end: with n = 4 the fourth key still has
      // 0.2.
      f.Light(head - k, st.c, pal.at(1),
              (0.55 + 0.35 * noise(kk + 31 * static_cast<double>(st.c) + flick)) * (1 - kk / (1 + st.n)));
    }
    return true;
  });
}

void sunrise::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const double L = Daylight(elapsed);
  const int64_t R = f.board().Rows();
  const int64_t C = f.board().Cols();
  const double rows = static_cast<double>(R), cols = static_cast<double>(C);
  // mix limits its factor to 1, and at L = 0.5 both formulas give colour 1, so the sky does not
  // jump where they change over.
  RGB sky = mix(pal.at(0), pal.at(1), 2 * L);
  if (L > 0.5) sky = mix(pal.at(1), pal.at(3), 2 * (L - 0.5));
  const double sunCol = 0.5 * (cols - 1);
  // At L = 0 the sun is just under the bottom row; at full daylight it stands at 0.3 of a row from
  // the top.
  const double sunRow = rows - 0.7 * L * rows;
  // Strongest halfway between night and day and 0 at both ends, so the horizon is coloured only at
  // dawn and dusk.
  const double glow = std::sin(pi * L);
  for (int64_t r = 0; r < R; ++r) {
    const double v = static_cast<double>(r) / std::max(1.0, rows - 1);
    const RGB rowColour = mix(sky, pal.at(1), 0.8 * v * glow);
    const double level = 0.1 + 0.8 * std::max(L, v * glow);
    for (int64_t c = 0; c < C; ++c) {
      const double dc = (static_cast<double>(c) - sunCol) / 1.8;
      const double dr = static_cast<double>(r) - sunRow;
      const double d = std::sqrt(dc * dc + dr * dr);
      if (d < 1.3) {
        // The sun's share is 0 at its rim and full within 0.3 of its centre, so it blends into the
        // sky without an edge.
        f.Light(r, c, mix(rowColour, pal.at(2), 1.3 - d), std::min(1.0, level + 0.4 * (1.3 - d)));
      } else {
        f.Light(r, c, rowColour, level);
      }
    }
  }
}

// Both helpers move pal out, which works because each id returns right after one of them has run.
// An unknown id gives null.
std::unique_ptr<Scene> makeNature(std::string_view id, palette pal, Rand rnd) {
  auto moving = [&]<class T>(std::unique_ptr<T> s) {
    s->pal = std::move(pal);
    s->rnd = rnd;
    return std::unique_ptr<Scene>(std::move(s));
  };
  auto still = [&]<class T>(std::unique_ptr<T> s) {
    s->pal = std::move(pal);
    return std::unique_ptr<Scene>(std::move(s));
  };
  if (id == "rain") {
    auto s = std::make_unique<rain>();
    s->drops.reserve(kReserve);
    s->splashes.reserve(kReserve);
    return moving(std::move(s));
  }
  if (id == "autumn") {
    auto s = std::make_unique<autumn>();
    s->leaves.reserve(kReserve);
    return moving(std::move(s));
  }
  if (id == "snow") {
    auto s = std::make_unique<snow>();
    s->flakes.reserve(kReserve);
    return moving(std::move(s));
  }
  if (id == "embers") {
    auto s = std::make_unique<embers>();
    s->sparks.reserve(kReserve);
    return moving(std::move(s));
  }
  if (id == "starfield") {
    auto s = std::make_unique<starfield>();
    s->stars.reserve(kStarReserve);
    return moving(std::move(s));
  }
  if (id == "code") {
    auto s = std::make_unique<code>();
    s->streams.reserve(kReserve);
    return moving(std::move(s));
  }
  if (id == "zen") return still(std::make_unique<zen>());
  if (id == "aurora") return still(std::make_unique<aurora>());
  if (id == "ocean") return still(std::make_unique<ocean>());
  if (id == "fireflies") return still(std::make_unique<fireflies>());
  if (id == "breathing") return still(std::make_unique<breathing>());
  if (id == "lava") return still(std::make_unique<lava>());
  if (id == "sunrise") return still(std::make_unique<sunrise>());
  return nullptr;
}

}  // namespace detail

// Four phases of 4 s; the number is how full the breath is. At 9 s the result is "out" with 0.75.
std::pair<std::string_view, double> BreathPhase(Duration d) {
  constexpr double kCycle = 16;
  const double p = std::fmod(detail::seconds(d), kCycle);
  if (p < 4) return {"in", p / 4};
  if (p < 8) return {"hold", 1};
  if (p < 12) return {"out", 1 - (p - 8) / 4};
  return {"rest", 0};
}

// Light rises for 60 s of the cycle, stays full for 20 s and falls for 20 s. The start lies 15 s
// into the rise, so time 0 gives about 0.16, full light lasts from 45 to 65 s, and night is
// reached at 85 s.
double Daylight(Duration d) {
  constexpr double kCycle = 100;
  constexpr double kStart = 15;
  // A floored remainder keeps the cycle, and so the result, in range for negative times too.
  double m = std::fmod(detail::seconds(d) + kStart, kCycle);
  if (m < 0) m += kCycle;
  const double x = m / kCycle;
  // Flat at both ends, so the rise and fall meet the full day and the night without a kink.
  auto smooth = [](double u) { return u * u * (3 - 2 * u); };
  if (x < 0.6) return smooth(x / 0.6);
  if (x < 0.8) return 1;
  return smooth(1 - (x - 0.8) / 0.2);
}

}  // namespace glintry::ambient
