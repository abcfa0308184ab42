// The self-playing games: snake, pong and falling blocks.
#include <algorithm>
#include <array>
#include <cmath>

#include "ambient/scenes.h"

namespace glintry::ambient {
namespace detail {
namespace {

// The snake's moves as (row, column) steps: up, down, left, right.
constexpr std::array<cell, 4> kTurns{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

constexpr double kSnakeStep = 0.16;    // seconds of scene time between moves
constexpr double kSnakeRestart = 1.2;  // seconds the ended game blinks
constexpr size_t kSnakeLongest = 18;   // a snake this long has won
constexpr int kSnakeStartTries = 64;
// The free neighbours of the head lie either equally far from the food or 2 apart, and the noise
// adds under 0.5. A penalty of 100 therefore puts a dead end behind every move that has an exit,
// and it is taken only when nothing else is left.
constexpr double kDeadEnd = 100;  // score added to a move without exits
constexpr double kBlocksStep = 0.22;
constexpr double kBlocksRestart = 1;
constexpr int kPieceColours = 6;
// A clock that went back by more than this restarts a game.
constexpr double kRewind = 1;
// After a jump of the scene clock (a stalled engine, a sleeping machine) a game catches up at
// most this many steps and then goes on from the present, so that one tick stays short.
constexpr int kMaxCatchUp = 64;

cell operator+(cell a, cell b) { return cell{a.r + b.r, a.c + b.c}; }

}  // namespace

// Cells are (row, column) offsets from the piece's origin. No offset exceeds row 1, so a piece
// whose origin is at row -2 lies wholly above the board; spawn and drop rely on that.
const std::vector<std::vector<cell>>& shapes() {
  static const std::vector<std::vector<cell>> all{
      {{0, 0}},
      {{0, 0}, {0, 1}},
      {{0, 0}, {0, 1}, {0, 2}},
      {{0, 0}, {1, 0}},
      {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
      {{0, 0}, {1, 0}, {1, 1}},
      {{0, 1}, {1, 0}, {1, 1}},
  };
  return all;
}

// The tail's cell counts as free while the snake is not growing, because step pops the tail in the
// same move that adds the head.
bool snake::free(const Board& b, cell p) const {
  if (!b.has(p.r, p.c)) return false;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != p) continue;
    const bool tailMovesAway = i + 1 == body.size() && grow <= 0;
    if (!tailMovesAway) return false;
  }
  return true;
}

bool snake::on(cell p) const { return std::find(body.begin(), body.end(), p) != body.end(); }

// Counts the free keys, draws an index and walks to it, so each free key is equally likely: with
// 10 free and a draw of 3, three are skipped and the fourth gets the food. Both passes must apply
// the same test. With no free key the food stays where it was.
void snake::place(const Board& b) {
  int64_t count = 0;
  for (int64_t r = 0; r < b.Rows(); ++r) {
    for (int64_t c = 0; c < b.Cols(); ++c) count += b.has(r, c) && !on(cell{r, c});
  }
  if (count == 0) return;
  int64_t want = rnd.pick(count);
  for (int64_t r = 0; r < b.Rows(); ++r) {
    for (int64_t c = 0; c < b.Cols(); ++c) {
      if (!b.has(r, c) || on(cell{r, c})) continue;
      if (want-- == 0) {
        food = cell{r, c};
        return;
      }
    }
  }
}

void snake::start(const Board& b) {
  body.clear();
  grow = 2;
  end = 0;
  // The tries are bounded so that a board with few or no keys cannot hang the tick. If all of them
  // miss, body stays empty and Paint starts again on its next call.
  for (int i = 0; i < kSnakeStartTries && body.empty(); ++i) {
    const int64_t r = rnd.pick(std::max<int64_t>(1, b.Rows()));
    const int64_t c = rnd.pick(std::max<int64_t>(1, b.Cols()));
    if (b.has(r, c)) body.push_back(cell{r, c});
  }
  place(b);
}

// Greedy, one move deep; body must not be empty. With the food three columns right and one row up,
// right and up both score 3 while left and down score 5, so the noise below 0.5 only breaks ties.
void snake::step(const Board& b, double t) {
  const cell head = body.front();
  bool found = false;
  cell best;
  double bestScore = 0;
  for (const cell& move : kTurns) {
    const cell n = head + move;
    if (!free(b, n)) continue;
    double score = static_cast<double>(std::abs(n.r - food.r) + std::abs(n.c - food.c)) + 0.5 * rnd.draw();
    int exits = 0;
    // Exits are judged with the body as it is before the move, so the present head still blocks
    // its cell.
    for (const cell& m : kTurns) exits += free(b, n + m);
    if (exits == 0) score += kDeadEnd;
    if (!found || score < bestScore) {
      found = true;
      best = n;
      bestScore = score;
    }
  }
  // A trapped snake and a winning one end alike. The length is tested before moving, so a snake
  // that has just reached 18 is shown for a step first.
  if (!found || body.size() >= kSnakeLongest) {
    end = t;
    return;
  }
  // The head goes in before the food is replaced, so that place sees its cell as taken.
  body.insert(body.begin(), best);
  if (best == food) {
    grow += 2;
    place(b);
  }
  // Each unit of grow keeps the tail for one move. A snake of 5 with grow 0 that eats is 6 long at
  // once, 7 after the next move, and then stays at 7.
  if (grow <= 0) {
    body.pop_back();
  } else {
    grow -= 1;
  }
}

void snake::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const Board& b = f.board();
  const double t = seconds(elapsed);
  if (body.empty() || (end > 0 && t - end > kSnakeRestart) || t < next - kRewind) {
    start(b);
    next = t;
  }
  if (t - next > kMaxCatchUp * kSnakeStep) next = t;
  // Fixed steps keep the snake's speed independent of the frame rate. The loop also stops when
  // step sets end; next then stands still until the restart sets it anew.
  while (end == 0 && !body.empty() && t >= next) {
    step(b, t);
    next += kSnakeStep;
  }
  f.Fill(pal.at(3), 0.1);
  if (body.empty()) return;
  double lvl = 0.75;
  if (end > 0) {
    // The blink starts at full level and swings about twice a second; the head's extra 0.2 keeps
    // it visible when the body is dark.
    lvl = (0.5 + 0.5 * std::cos(12 * (t - end))) * 0.75;
  } else {
    f.Light(food.r, food.c, pal.at(2), 0.7 + 0.3 * std::sin(8 * t));
  }
  f.Light(body[0].r, body[0].c, pal.at(1), std::min(1.0, lvl + 0.2));
  const double len = static_cast<double>(body.size());
  // The 4 added to the length keeps the tail lit: the last cell of a snake of 3 has 1 - 2/7 of the
  // level.
  for (size_t i = 1; i < body.size(); ++i) {
    f.Light(body[i].r, body[i].c, pal.at(0), lvl * (1 - static_cast<double>(i) / (len + 4)));
  }
}

void pong::serve(bool toRight, double rows, double cols) {
  constexpr double kServeSpeed = 4.5;
  x = 0.5 * cols - 0.5;
  y = 0.5 * (rows - 1);
  vx = toRight ? kServeSpeed : -kServeSpeed;
  vy = (2 * rnd.draw() - 1) * 2;
  served = true;
}

void pong::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  constexpr double kPaddleSpeed = 3.2;  // rows a second
  constexpr double kReach = 1.2;        // rows from a paddle's centre that it still returns
  constexpr double kSpin = 1.5;
  constexpr double kMaxVy = 3;
  constexpr double kFlash = 0.4;
  // The ticker limits dt to 0.1 s, so the ball moves at most 0.45 columns a tick. The paddle zones
  // below are 0.5 wide, so it cannot jump over one; a higher serve speed would need wider zones.
  const double dt = tick.step(elapsed);
  const double t = seconds(elapsed);
  const int64_t rowCount = f.board().Rows();
  const int64_t colCount = f.board().Cols();
  const double R = static_cast<double>(rowCount);
  const double C = static_cast<double>(colCount);
  if (!served) {
    left = right = 0.5 * (R - 2);
    serve(rnd.pick(2) == 0, R, C);
  }
  x += vx * dt;
  y += vy * dt;
  if (y < 0) {
    y = -y;
    vy = -vy;
  }
  if (y > R - 1) {
    y = 2 * (R - 1) - y;
    vy = -vy;
  }
  // A board that shrank under the ball (or has no rows) can leave it outside after both
  // mirrors; it is put back on the board rather than left to drift further out every tick.
  y = std::clamp(y, 0.0, std::max(0.0, R - 1));
  // p is the top row of a two-row paddle, hence the 0.5 that centres it on the ball. Its 3.2 rows
  // a second exceed kMaxVy, so a paddle level with the ball can stay with it.
  auto follow = [&](double& p) {
    const double target = std::max(0.0, std::min(R - 2, y - 0.5));
    const double most = kPaddleSpeed * dt;
    p += std::clamp(target - p, -most, most);
  };
  follow(left);
  follow(right);
  // Testing the sign of vx keeps a returned ball from being hit twice. The spin depends on where
  // it strikes: 0.8 rows below the centre adds 1.2 to vy.
  if (vx < 0 && x > 0.5 && x <= 1 && std::abs(y - (left + 0.5)) <= kReach) {
    vx = -vx;
    x = 1;
    vy = std::clamp(vy + kSpin * (y - (left + 0.5)), -kMaxVy, kMaxVy);
  } else if (vx > 0 && x >= C - 2 && x < C - 1.5 && std::abs(y - (right + 0.5)) <= kReach) {
    vx = -vx;
    x = C - 2;
    vy = std::clamp(vy + kSpin * (y - (right + 0.5)), -kMaxVy, kMaxVy);
  } else if (x < -0.5 || x > C - 0.5) {
    missed = t;
    // The side must be read before serve puts x back in the middle. The new ball goes away from
    // the side that missed.
    missedSide = x < 0 ? -1 : 1;
    serve(x < 0, R, C);
  }
  f.Fill(pal.at(2), 0.05);
  for (int64_t r = 0; r < rowCount; r += 2) {
    f.Light(r, colCount / 2 - 1, pal.at(2), 0.35);
    f.Light(r, colCount / 2, pal.at(2), 0.35);
  }
  if (missed > 0 && t - missed < kFlash) {
    const int64_t edge = missedSide < 0 ? 0 : colCount - 1;
    for (int64_t r = 0; r < rowCount; ++r) {
      f.Light(r, edge, pal.at(1), 0.6 * (1 - (t - missed) / kFlash));
    }
  }
  const int64_t l = roundCell(left), rp = roundCell(right);
  f.Light(l, 0, pal.at(0), 0.9);
  f.Light(l + 1, 0, pal.at(0), 0.9);
  f.Light(rp, colCount - 1, pal.at(0), 0.9);
  f.Light(rp + 1, colCount - 1, pal.at(0), 0.9);
  f.Light(roundCell(y), roundCell(x), pal.at(1), 1);
}

// Grid values are -1 where the board has no key, 0 for an empty key, and colour + 1 for a settled
// block.
void blocks::reset(const Board& b) {
  // Rows are resized, not remade, so that a restart on the same board allocates nothing.
  grid.resize(static_cast<size_t>(b.Rows()));
  for (int64_t r = 0; r < b.Rows(); ++r) {
    auto& row = grid[static_cast<size_t>(r)];
    row.resize(static_cast<size_t>(b.Cols()));
    for (int64_t c = 0; c < b.Cols(); ++c) row[static_cast<size_t>(c)] = b.has(r, c) ? 0 : -1;
  }
  piece.clear();
  full.clear();
  full.reserve(grid.size());
}

// Cells above the top row count as free so that a piece can enter from there. Places without a key
// block it just as settled blocks do.
bool blocks::fits(const std::vector<cell>& p, cell place) const {
  for (const cell& o : p) {
    const int64_t r = place.r + o.r, c = place.c + o.c;
    if (c < 0 || c >= cols() || r >= rows()) return false;
    if (r >= 0 && grid[static_cast<size_t>(r)][static_cast<size_t>(c)] != 0) return false;
  }
  return true;
}

// Moves down row by row instead of looking for the lowest gap, so a piece never passes through an
// overhang. A negative row means that it would stick out at the top.
std::pair<int64_t, bool> blocks::drop(const std::vector<cell>& p, int64_t column) const {
  constexpr int64_t kAbove = -2;
  if (!fits(p, cell{kAbove, column})) return {0, false};
  int64_t row = kAbove;
  while (fits(p, cell{row + 1, column})) ++row;
  return {row, true};
}

bool blocks::spawn() {
  constexpr int64_t kNoRow = -99;
  const auto& shape = shapes()[static_cast<size_t>(rnd.pick(static_cast<int64_t>(shapes().size())))];
  int64_t bestRow = kNoRow, bestCol = -1;
  for (int64_t c = 0; c < cols(); ++c) {
    const auto [row, ok] = drop(shape, c);
    if (!ok) continue;
    // The deepest landing wins. Ties are settled by a coin at each later column, so of three equal
    // columns the last is taken half the time and the others a quarter each.
    if (row > bestRow || (row == bestRow && rnd.pick(2) == 0)) {
      bestRow = row;
      bestCol = c;
    }
  }
  // Only the drawn shape is tried; if it cannot land with its origin on the board, the game is
  // over.
  if (bestCol < 0 || bestRow < 0) return false;
  colour = rnd.pick(kPieceColours);
  piece.assign(shape.begin(), shape.end());
  at = cell{-2, bestCol};
  return true;
}

// Does one thing a step: removes full rows, else moves or settles the piece, else spawns one. Full
// rows therefore flash for a whole step before they go.
void blocks::step(double t) {
  if (!full.empty()) {
    // full runs from top to bottom, and clearing a row changes only that row and those above, so
    // later entries stay right. In the other order, a full row would slide down past its own
    // entry.
    for (const int64_t fr : full) {
      for (int64_t r = fr; r >= 0; --r) {
        auto& row = grid[static_cast<size_t>(r)];
        for (size_t c = 0; c < row.size(); ++c) {
          if (row[c] < 0) continue;
          int64_t above = 0;
          if (r > 0 && c < grid[static_cast<size_t>(r - 1)].size()) {
            // Missing keys stay at -1 and pass on an empty cell, never the -1 itself. A block
            // right above one is not carried past it.
            above = std::max<int64_t>(0, grid[static_cast<size_t>(r - 1)][c]);
          }
          row[c] = above;
        }
      }
    }
    full.clear();
    return;
  }
  if (!piece.empty()) {
    if (fits(piece, cell{at.r + 1, at.c})) {
      at.r += 1;
      return;
    }
    for (const cell& o : piece) {
      const int64_t r = at.r + o.r, c = at.c + o.c;
      if (r >= 0) grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = colour + 1;
    }
    piece.clear();
    for (int64_t r = 0; r < rows(); ++r) {
      const auto& row = grid[static_cast<size_t>(r)];
      // A row without any keys has no empty cell either; without this test it would count as full
      // after every landing.
      const bool anyKey = std::any_of(row.begin(), row.end(), [](int64_t v) { return v >= 0; });
      const bool anyEmpty = std::find(row.begin(), row.end(), 0) != row.end();
      if (anyKey && !anyEmpty) full.push_back(r);
    }
    return;
  }
  if (!spawn()) cleared = t;
}

void blocks::Paint(Frame& f, Duration elapsed, const TimeOfDay&) {
  const double t = seconds(elapsed);
  if (f.board().Rows() != rows() || (cleared > 0 && t - cleared > kBlocksRestart) || t < next - kRewind) {
    reset(f.board());
    cleared = 0;
    next = t;
  }
  if (t - next > kMaxCatchUp * kBlocksStep) next = t;
  while (cleared == 0 && t >= next) {
    step(t);
    next += kBlocksStep;
  }
  f.Fill(pal.at(6), 0.08);
  // Reaches 0 after one second, just as kBlocksRestart lets the board be reset.
  const double fade = cleared > 0 ? 1 - (t - cleared) : 1;
  for (int64_t r = 0; r < rows(); ++r) {
    const auto& row = grid[static_cast<size_t>(r)];
    const bool flashing = std::find(full.begin(), full.end(), r) != full.end();
    for (size_t c = 0; c < row.size(); ++c) {
      const int64_t v = row[c];
      if (v <= 0) continue;
      if (flashing) {
        f.Light(r, static_cast<int64_t>(c), RGB{255, 255, 255}, 0.9);
      } else {
        f.Light(r, static_cast<int64_t>(c), pal.at(v - 1), 0.8 * fade);
      }
    }
  }
  // The falling piece enters the grid only when it lands, so it is drawn separately.
  for (const cell& o : piece) f.Light(at.r + o.r, at.c + o.c, pal.at(colour), 0.95);
}

// An unknown id gives null.
std::unique_ptr<Scene> makeGame(std::string_view id, palette pal, Rand rnd) {
  // Room for the longest snake (one more than the winning length while it steps).
  constexpr size_t kBodyRoom = kSnakeLongest + 2;
  if (id == "snake") {
    auto s = std::make_unique<snake>();
    s->pal = std::move(pal);
    s->rnd = rnd;
    s->body.reserve(kBodyRoom);
    return s;
  }
  if (id == "pong") {
    auto s = std::make_unique<pong>();
    s->pal = std::move(pal);
    s->rnd = rnd;
    return s;
  }
  if (id == "blocks") {
    auto s = std::make_unique<blocks>();
    s->pal = std::move(pal);
    s->rnd = rnd;
    s->piece.reserve(4);
    return s;
  }
  return nullptr;
}

}  // namespace detail
}  // namespace glintry::ambient
