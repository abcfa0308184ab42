// The self-playing games: snake's moves and endings, pong's bounces and misses, the blocks well.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "ambient/scene.h"
#include "ambient/scenes.h"
#include "support.h"

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;
using detail::cell;

using testing::full;

// Drives each game by writing its members directly, running one step or Paint, and reading back
// the members and the frame. Calling step tests a single move at a given time, while Paint also
// goes through the clock, the restarts and the drawing. The Pong tests start from a ball already
// in flight, and the blocks tests from a hand-made well. Where Paint would first set up a new game
// for the board, a test paints one frame before it overwrites the state.
template <class T>
std::unique_ptr<T> make(std::string_view id, uint64_t seed = 1) {
  auto s = New(id, seed, {});
  EXPECT_TRUE(s) << id;
  return std::unique_ptr<T>(dynamic_cast<T*>(s->release()));
}

TEST(Snake, FirstTickStartsAGameAndStepsAtOnce) {
  auto s = make<detail::snake>("snake");
  Frame f = NewFrame(full(5, 12));
  s->Paint(f, 0s, {});
  // One Paint both sets up the game and makes its first move, so one of the growth steps is
  // already used and the next move is due at 0.16 s.
  EXPECT_EQ(s->body.size(), 2u);
  EXPECT_EQ(s->grow, 1);
  EXPECT_DOUBLE_EQ(s->next, 0.16);
  EXPECT_EQ(s->end, 0);
  EXPECT_FALSE(s->on(s->food));
  EXPECT_NEAR(f.Level(s->body[0].r, s->body[0].c), 0.95, 1e-12);
  // The body fades towards the tail: the cell behind the head gets 0.75 × 5/6 = 0.625.
  EXPECT_NEAR(f.Level(s->body[1].r, s->body[1].c), 0.75 * (1 - 1.0 / 6), 1e-12);
}

TEST(Snake, RandomPartDecidesBetweenEquallyNearMoves) {
  std::set<std::pair<int64_t, int64_t>> chosen;
  const Board b = full(5, 5);
  // Each seed takes one step from the same position, so only the random part of the choice can
  // differ.
  for (uint64_t seed = 1; seed <= 64; ++seed) {
    auto s = make<detail::snake>("snake", seed);
    s->body = {cell{2, 2}};
    s->grow = 2;
    s->food = cell{0, 0};
    s->step(b, 1);
    chosen.emplace(s->body[0].r, s->body[0].c);
  }
  // Up and left are both three moves from the food; down and right are five.
  EXPECT_EQ(chosen, (std::set<std::pair<int64_t, int64_t>>{{1, 2}, {2, 1}}));
}

TEST(Snake, AvoidsDeadEndsEvenBesideTheFood) {
  // One row of four keys: the food on the left is a dead end for the head beside it.
  const Board b{{{0, 1, 2, 3}}};
  auto s = make<detail::snake>("snake");
  s->body = {cell{0, 1}};
  // While the snake grows, the cell its head leaves stays occupied, so from the food at (0, 0)
  // there would be no second move.
  s->grow = 2;
  s->food = cell{0, 0};
  s->step(b, 1);
  EXPECT_EQ(s->body[0], (cell{0, 2}));
}

TEST(Snake, TailIsFreeOnlyWhileNotGrowing) {
  const Board b{{{0, 1}}};
  auto s = make<detail::snake>("snake");
  s->body = {cell{0, 1}, cell{0, 0}};
  // The food lies under the head, so moving to (0, 0) eats nothing and sets off no growth.
  s->food = cell{0, 1};
  s->grow = 0;
  EXPECT_TRUE(s->free(b, cell{0, 0}));
  // The tail leaves (0, 0) in the same step in which the head enters it, so two cells can swap
  // ends on a board with no other key.
  s->step(b, 1);
  EXPECT_EQ(s->end, 0);
  EXPECT_EQ(s->body, (std::vector<cell>{{0, 0}, {0, 1}}));
  s->grow = 1;
  EXPECT_FALSE(s->free(b, cell{0, 1}));
  s->step(b, 2);
  // end holds the time of the step that failed, and 0 stands for a game still running.
  EXPECT_EQ(s->end, 2);  // stuck: the game ends
}

// The head at (0, 0) could still go down to (1, 0), so the length alone ends this game. The check
// comes before the move, which is why the body stays as it was.
TEST(Snake, EighteenCellsEndTheGame) {
  const Board b = full(6, 20);
  auto s = make<detail::snake>("snake");
  s->body.clear();
  for (int64_t c = 0; c < 18; ++c) s->body.push_back(cell{0, c});
  s->food = cell{5, 19};
  const auto before = s->body;
  s->step(b, 3.5);
  EXPECT_EQ(s->end, 3.5);
  EXPECT_EQ(s->body, before);
}

TEST(Snake, EatingGrowsByTwoAndMovesTheFood) {
  const Board b = full(3, 3);
  auto s = make<detail::snake>("snake");
  s->body = {cell{1, 1}, cell{1, 0}};
  s->grow = 0;
  s->food = cell{1, 2};
  s->step(b, 1);
  EXPECT_EQ(s->body[0], (cell{1, 2}));
  EXPECT_EQ(s->body.size(), 3u);  // grew at the front, the tail stayed
  // The meal counts in the same step: grow goes from 0 to 2, and one is used at once to keep the
  // tail in place.
  EXPECT_EQ(s->grow, 1);
  EXPECT_FALSE(s->on(s->food));
}

// With no key to start on, the body stays empty. The 20 paints span 570 ms, so several moves fall
// due, and none of them may read a head that isn't there.
TEST(Snake, BoardWithoutKeysRestartsEveryTick) {
  auto s = make<detail::snake>("snake");
  const Board holes{{{-1, -1}, {-1, -1}}};
  for (int i = 0; i < 20; ++i) {
    Frame f = NewFrame(holes);
    s->Paint(f, i * 30ms, {});
    EXPECT_TRUE(s->body.empty());
    EXPECT_TRUE(f.LEDs(1).empty());
  }
}

TEST(Snake, EndedGameBlinksThenRestarts) {
  auto s = make<detail::snake>("snake");
  const Board b = full(4, 8);
  Frame f = NewFrame(b);
  s->Paint(f, 0s, {});
  // Ends the running game by hand at 0.1 s, which puts the paint at 1 s exactly 0.9 s into the
  // blinking.
  s->end = 0.1;
  s->next = 0.2;
  Frame g = NewFrame(b);
  s->Paint(g, 1s, {});
  const double lvl = (0.5 + 0.5 * std::cos(12 * 0.9)) * 0.75;
  // The head stays 0.2 brighter than the blink: cos(10.8) is about -0.19, so lvl is about 0.30 and
  // the head about 0.50.
  EXPECT_NEAR(g.Level(s->body[0].r, s->body[0].c), std::min(1.0, lvl + 0.2), 1e-12);
  Frame h = NewFrame(b);
  s->Paint(h, 1400ms, {});  // 1.3 s after the end: a new game
  EXPECT_EQ(s->end, 0);
  EXPECT_EQ(s->body.size(), 2u);
}

TEST(Snake, ClockGoingBackRestartsAndAJumpDoesNotLoopForever) {
  auto s = make<detail::snake>("snake");
  const Board b = full(5, 14);
  Frame f = NewFrame(b);
  s->Paint(f, 100s, {});
  s->Paint(f, 98s, {});
  EXPECT_EQ(s->body.size(), 2u);  // restarted
  // The next move is counted from the new time. A value left over from 100 s would hold the snake
  // still for two seconds.
  EXPECT_DOUBLE_EQ(s->next, 98 + 0.16);
  // A jump of a year: the game goes on from the present without stepping a year's worth.
  Frame g = NewFrame(b);
  s->Paint(g, std::chrono::hours(24 * 365), {});
  EXPECT_GT(s->next, 365.0 * 24 * 3600);
}

// Puts the ball in flight with served already true, so Paint doesn't serve a new one. x and y
// count columns and rows, the velocities are per second, and left and right are the top rows of
// paddles two rows high.
std::unique_ptr<detail::pong> servedPong(double x, double y, double vx, double vy, double left,
                                         double right) {
  auto p = make<detail::pong>("pong");
  p->served = true;
  p->x = x;
  p->y = y;
  p->vx = vx;
  p->vy = vy;
  p->left = left;
  p->right = right;
  // A paint at 1.1 s then advances the game by 0.1 s, the longest step the ticker takes in full; a
  // longer gap would count as 0.016 s.
  p->tick.last = 1s;
  return p;
}

TEST(Pong, BallMirrorsAtTheTopAndBottom) {
  auto p = servedPong(5, 0.1, 0, -2, 0, 0);
  Frame f = NewFrame(full(5, 10));
  p->Paint(f, 1100ms, {});
  // The overshoot is folded back: 0.1 - 0.2 = -0.1 becomes 0.1. At the bottom, 3.9 + 0.2 = 4.1 is
  // mirrored at row 4, the last one, and gives 3.9.
  EXPECT_NEAR(p->y, 0.1, 1e-12);
  EXPECT_EQ(p->vy, 2);
  auto q = servedPong(5, 3.9, 0, 2, 0, 0);
  q->Paint(f, 1100ms, {});
  EXPECT_NEAR(q->y, 3.9, 1e-12);
  EXPECT_EQ(q->vy, -2);
}

TEST(Pong, PaddleMovesAtMostItsSpeed) {
  // The ball stands still on row 4. A two-row paddle on five rows can go no lower than 3, which is
  // its target here.
  auto p = servedPong(5, 4, 0, 0, 0, 3);
  Frame f = NewFrame(full(5, 10));
  p->Paint(f, 1100ms, {});
  EXPECT_NEAR(p->left, 0.32, 1e-12);  // target 3, 3.2 rows a second for 0.1 s
  EXPECT_NEAR(p->right, 3, 1e-12);    // already there
}

TEST(Pong, ReturnsBendTheBall) {
  auto p = servedPong(1.2, 2, -4.5, 1, 0.8, 0);
  Frame f = NewFrame(full(5, 10));
  p->Paint(f, 1100ms, {});
  // The ball moves from 1.2 to 0.75, past column 1 next to the paddle, so it is put back on 1 and
  // sent the other way.
  EXPECT_EQ(p->vx, 4.5);
  EXPECT_EQ(p->x, 1);
  // The paddle moved to 1.12 first; the ball at 2.1 is 0.48 below its centre.
  EXPECT_NEAR(p->vy, 1 + 1.5 * 0.48, 1e-9);
  auto q = servedPong(1.2, 2, -4.5, 2.9, 1.2, 0);
  q->Paint(f, 1100ms, {});
  EXPECT_EQ(q->vy, 3);  // limited
  // The right paddle.
  auto r = servedPong(7.9, 2, 4.5, 0, 0, 1.5);
  r->Paint(f, 1100ms, {});
  EXPECT_EQ(r->vx, -4.5);
  // The right side mirrors the left: on ten columns the ball turns at 8, one column before the
  // paddle.
  EXPECT_EQ(r->x, 8);
}

TEST(Pong, MissFlashesTheEdgeAndServesAway) {
  auto p = servedPong(9.4, 4, 4.5, 0, 0, 0);
  Frame f = NewFrame(full(5, 10));
  p->Paint(f, 1100ms, {});
  EXPECT_DOUBLE_EQ(p->missed, 1.1);
  EXPECT_EQ(p->missedSide, 1);
  // The ball restarts in the middle of the board, (4.5, 2) on 5 × 10 keys, and heads away from the
  // side that missed.
  EXPECT_EQ(p->vx, -4.5);
  EXPECT_EQ(p->x, 4.5);
  EXPECT_EQ(p->y, 2);
  EXPECT_NEAR(f.Level(3, 9), 0.6, 1e-12);  // row 3 is below the right paddle (rows 0 and 1)
  EXPECT_EQ(f.Colour(3, 9), p->pal.at(1));
  Frame g = NewFrame(full(5, 10));
  p->Paint(g, 1200ms, {});
  // The flash fades in a straight line over 0.4 s: after 0.1 s a quarter is gone, leaving 0.45.
  EXPECT_NEAR(g.Level(3, 9), 0.6 * (1 - 0.1 / 0.4), 1e-9);
  Frame h = NewFrame(full(5, 10));
  p->Paint(h, 1300ms, {});
  p->Paint(h, 1500ms, {});
  Frame k = NewFrame(full(5, 10));
  // This paint comes 0.5 s after the miss, past the end of the fade, so the edge is back at the
  // background level.
  p->Paint(k, 1600ms, {});
  EXPECT_EQ(k.Level(4, 9), 0.05);  // the flash is over
}

TEST(Pong, NetOnEvenRows) {
  auto p = servedPong(0.2, 0.5, -0.0001, 0, 3, 3);  // ball and paddles kept off the middle
  Frame f = NewFrame(full(7, 10));
  // The time equals tick.last, so nothing moves before drawing. Ten columns have two middle ones,
  // 4 and 5, and both carry the net.
  p->Paint(f, 1s, {});
  for (int64_t r = 0; r < 7; ++r) {
    const double want = r % 2 == 0 ? 0.35 : 0.05;
    EXPECT_EQ(f.Level(r, 4), want) << r;
    EXPECT_EQ(f.Level(r, 5), want) << r;
    EXPECT_EQ(f.Level(r, 3), 0.05) << r;
  }
}

TEST(Pong, EmptyBoardsDrawNothingAndStayFinite) {
  // Three of these boards have one row or none, so the ball has no height to bounce in. The 165 s
  // of play would show a position that drifts off or turns into NaN.
  for (const Board& b : {Board{}, Board{{{}, {}}}, Board{{{0}}}, Board{{{0, 1, 2}}}}) {
    auto p = make<detail::pong>("pong");
    for (int i = 0; i < 5000; ++i) {
      Frame f = NewFrame(b);
      p->Paint(f, i * 33ms, {});
      ASSERT_TRUE(std::isfinite(p->x) && std::isfinite(p->y));
      ASSERT_LE(std::abs(p->y), 2);
    }
  }
}

// Makes a game with a given well. In the grid 0 is empty, -1 is a wall and a positive number is a
// settled block, stored as its colour plus one. The well's size comes from the grid, so no board
// is needed to call step, spawn or drop.
std::unique_ptr<detail::blocks> well(std::vector<std::vector<int64_t>> grid, uint64_t seed = 1) {
  auto b = make<detail::blocks>("blocks", seed);
  b->grid = std::move(grid);
  return b;
}

TEST(Blocks, FullRowCollapsesWallsStayWalls) {
  auto b = well({{1, 0, 2}, {-1, 4, 0}, {3, 3, 3}});
  b->full = {2};
  b->step(1);
  // The rows above the full one move down by one, but walls belong to their cells. In column 0 the
  // 1 falls onto the wall at row 1 and is lost, and row 2 gets 0 because a wall doesn't fall.
  EXPECT_EQ(b->grid, (std::vector<std::vector<int64_t>>{{0, 0, 0}, {-1, 0, 2}, {0, 4, 0}}));
  EXPECT_TRUE(b->full.empty());
}

TEST(Blocks, SettlingFindsFullRowsIgnoringWalls) {
  auto b = well({{0, 0, 0}, {1, -1, 0}});
  b->piece = {cell{0, 0}};
  b->at = cell{0, 2};
  b->colour = 4;
  b->step(1);  // falls to row 1
  EXPECT_EQ(b->at, (cell{1, 2}));
  b->step(1.22);  // settles
  EXPECT_TRUE(b->piece.empty());
  // Colour 4 is stored as 5, so that colour 0 can be told from an empty cell.
  EXPECT_EQ(b->grid[1], (std::vector<int64_t>{1, -1, 5}));
  // Settling only records the full row; the row itself stays in the grid until a later step
  // collapses it.
  EXPECT_EQ(b->full, (std::vector<int64_t>{1}));
}

TEST(Blocks, FullRowFlashesWhiteForOneStep) {
  auto b = make<detail::blocks>("blocks");
  const Board board = full(2, 3);
  Frame f = NewFrame(board);
  b->Paint(f, 0s, {});  // reset and first spawn
  b->grid = {{0, 0, 0}, {2, 2, 2}};
  b->piece.clear();
  b->full = {1};
  // The paint at 100 ms comes before this time and only draws the flash; the one at 230 ms makes
  // the step that clears the row.
  b->next = 0.22;
  Frame g = NewFrame(board);
  b->Paint(g, 100ms, {});
  EXPECT_EQ(g.Level(1, 0), 0.9);
  EXPECT_EQ(g.Colour(1, 0), (RGB{255, 255, 255}));
  Frame h = NewFrame(board);
  b->Paint(h, 230ms, {});
  EXPECT_EQ(b->grid[1], (std::vector<int64_t>{0, 0, 0}));
}

TEST(Blocks, SpawnChoosesTheDeepestColumnAndBreaksTiesAtRandom) {
  std::set<int64_t> columns;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    // On an empty well the columns are equally deep, so only the random tie-break can spread the
    // choice over the seeds.
    auto b = well({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, seed);
    ASSERT_TRUE(b->spawn());
    columns.insert(b->at.c);
    // A piece starts two rows above the top and falls into view.
    EXPECT_EQ(b->at.r, -2);
  }
  EXPECT_GT(columns.size(), 1u);
  // A hole is deeper than the floor around it.
  auto b = well({{0, 0, 0}, {0, 0, 0}, {1, 0, 1}});
  for (int i = 0; i < 20; ++i) {
    b->piece.clear();
    ASSERT_TRUE(b->spawn());
    // Only a single cell fits the gap between the two blocks, so other shapes are left unchecked.
    if (b->piece.size() == 1) {
      EXPECT_EQ(b->at.c, 1);
    }
  }
}

TEST(Blocks, DropAndFits) {
  auto b = well({{0, 0}, {0, 1}});
  const std::vector<cell> one{{0, 0}};
  // drop gives the row where the piece comes to rest and whether it found one. Column 1 stops at
  // row 0 because (1, 1) is taken, and column 2 lies outside the well.
  EXPECT_EQ(b->drop(one, 0), (std::pair<int64_t, bool>{1, true}));
  EXPECT_EQ(b->drop(one, 1), (std::pair<int64_t, bool>{0, true}));
  EXPECT_FALSE(b->drop(one, 2).second);
  EXPECT_TRUE(b->fits(one, cell{-5, 0}));  // rows above the top are free
  EXPECT_FALSE(b->fits(one, cell{2, 0}));
}

TEST(Blocks, FullWellEndsFadesAndRestarts) {
  auto b = make<detail::blocks>("blocks");
  const Board board = full(2, 2);
  Frame f = NewFrame(board);
  b->Paint(f, 0s, {});
  b->grid = {{1, 0}, {2, 1}};  // no piece finds a place below the top... except a single key
  b->grid[0][1] = 3;
  b->piece.clear();
  // Both rows are full, but with no row recorded the step tries to spawn instead of collapsing
  // them, and finds no place.
  b->full.clear();
  b->next = 0.1;
  Frame g = NewFrame(board);
  b->Paint(g, 100ms, {});
  EXPECT_DOUBLE_EQ(b->cleared, 0.1);
  Frame h = NewFrame(board);
  b->Paint(h, 600ms, {});
  // Half a second after the end, the settled blocks are at half of their 0.8.
  EXPECT_NEAR(h.Level(0, 0), 0.8 * 0.5, 1e-12);  // fading
  Frame k = NewFrame(board);
  b->Paint(k, 1200ms, {});
  EXPECT_EQ(b->cleared, 0);  // a new game began
  EXPECT_EQ(b->grid, (std::vector<std::vector<int64_t>>{{0, 0}, {0, 0}}));
}

TEST(Blocks, BoardWithoutRowsEndsEveryGameAtOnce) {
  auto b = make<detail::blocks>("blocks");
  int games = 0;
  for (int i = 0; i < 100; ++i) {
    Frame f = NewFrame(Board{});
    const double before = b->cleared;
    b->Paint(f, i * 100ms, {});
    // A restart sets cleared back to 0, which also changes it, so only a change to a positive time
    // counts as an ended game.
    games += b->cleared != before && b->cleared > 0;  // one more game ended
    EXPECT_TRUE(f.LEDs(1).empty());
  }
  // The paints cover 9.9 s, and each round is an ended game, a fade of about a second and a
  // restart.
  EXPECT_GE(games, 7);
}

TEST(Blocks, RowCountChangeResetsTheWell) {
  auto b = make<detail::blocks>("blocks");
  Frame f = NewFrame(full(4, 6));
  b->Paint(f, 0s, {});
  EXPECT_EQ(b->rows(), 4);
  Frame g = NewFrame(full(2, 6));
  b->Paint(g, 50ms, {});
  EXPECT_EQ(b->rows(), 2);
  // Columns changing alone leave the well as it is.
  Frame h = NewFrame(full(2, 3));
  b->Paint(h, 100ms, {});
  // The well is now wider than the board. Drawing still works because Light ignores cells off the
  // board.
  EXPECT_EQ(b->cols(), 6);
}

}  // namespace
}  // namespace glintry::ambient
