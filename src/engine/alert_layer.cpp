// The alert layer: firing, clearing and drawing the effects.
#include "engine/alert_layer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "alert/effects.h"
#include "rgb/colour.h"

namespace glintry::engine::detail {
namespace {

std::string nameOf(const settings::Rule& r) { return r.Name.empty() ? r.Event : r.Name; }

int indexOf(const std::vector<settings::Rule>& rules, std::string_view id) {
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].ID == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// Lays `over` on `out` in one pass over both (each is sorted by LED), so that effects covering
// the whole board merge in linear time.
void Alerter::mergeInto(bars::Frame& out, const bars::Frame& over) {
  merged_.Clear();
  merged_.Reserve(out.size() + over.size());
  auto a = out.begin(), b = over.begin();
  while (a != out.end() || b != over.end()) {
    if (b == over.end() || (a != out.end() && a->first < b->first)) {
      merged_.Set(a->first, a->second);
      ++a;
    } else {
      if (a != out.end() && a->first == b->first) ++a;
      merged_.Set(b->first, b->second);
      ++b;
    }
  }
  std::swap(out, merged_);
}

bars::Frame Colours(const std::map<int64_t, std::string>& keys) {
  bars::Frame out;
  out.Reserve(keys.size());
  for (const auto& [led, text] : keys) {
    if (auto c = rgb::Parse(text)) out.Set(led, *c);
  }
  return out;
}

void Positions::Set(const layout::Grid& grid, const std::vector<keysel::Off>& off) {
  // A key standing twice takes its last place, as a map written in this order would keep it.
  std::map<int64_t, Place> at;
  const double span = std::max(grid.Columns() - 1, 1);
  const auto rows = GridRows(grid);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t x = 0; x < rows[r].size(); ++x) {
      const int64_t led = rows[r][x];
      if (led < 0) continue;
      at[led] = {led, static_cast<double>(x) / span, static_cast<double>(r), static_cast<double>(x)};
    }
  }
  for (const auto& k : off) {
    at[k.LED] = {k.LED, k.Col / span, static_cast<double>(k.Row + (k.Thumb ? 1 : 0)),
                 static_cast<double>(k.Col)};
  }
  all_.clear();
  all_.reserve(at.size());
  for (const auto& [led, p] : at) all_.push_back(p);
  near_.assign(all_.size(), {});
}

const std::vector<Neighbour>& Positions::Near(size_t from) const {
  std::vector<Neighbour>& near = near_[from];
  if (near.empty()) {
    near.reserve(all_.size());
    const Place& a = all_[from];
    for (size_t i = 0; i < all_.size(); ++i) {
      const double dr = all_[i].row - a.row, dc = all_[i].col - a.col;
      near.push_back({std::sqrt(dr * dr + dc * dc), static_cast<uint32_t>(i)});
    }
    std::sort(near.begin(), near.end(), [](const Neighbour& x, const Neighbour& y) {
      return x.distance != y.distance ? x.distance < y.distance : x.index < y.index;
    });
  }
  return near;
}

const Place* Positions::Find(int64_t led) const {
  auto it =
      std::lower_bound(all_.begin(), all_.end(), led, [](const Place& p, int64_t v) { return p.led < v; });
  return it != all_.end() && it->led == led ? &*it : nullptr;
}

std::optional<Duration> Effect::Length() const { return alert::Length(rule.Effect); }

bool Effect::Done(Clock::Mono now) const { return alert::Done(rule, now - start); }

void Effect::Frame(Clock::Mono now, const Positions& at, bars::Frame& out) const {
  out.Clear();
  const Duration t = alert::Phase(rule, now - start);
  if (rule.Effect == "ripple") return ripple(t, at, out);
  if (rule.Effect == "chase") return chase(t, at, out);
  for (const auto& [led, colour] : keys) {
    const Place* p = at.Find(led);
    out.Set(led, alert::Scale(colour, alert::Factor(rule, t, led, p ? p->x : 0)));
  }
}

// Every placed key starts black, so a ripple darkens the board but its rings. Only the source
// LED itself is lit in full at the centre; another key that shares its place is lit as a ring.
// Where rings meet the brightest wins; on equal values the source with the lower LED number.
// Each source visits only the keys within one key of its ring's radius, found in its list of
// keys by distance.
void Effect::ripple(Duration t, const Positions& at, bars::Frame& out) const {
  Positions::Scratch& w = at.Work();
  const auto& all = at.All();
  w.best.assign(all.size(), 0);
  w.lit.assign(all.size(), rgb::Colour{});
  const double r = alert::RippleRadius(t);
  const double centre = alert::Ripple(t, 0, true);
  for (const auto& [led, colour] : keys) {
    const Place* p = at.Find(led);
    if (!p) continue;
    const auto from = static_cast<size_t>(p - all.data());
    if (centre > w.best[from]) {
      w.best[from] = centre;
      w.lit[from] = alert::Scale(colour, centre);
    }
    const auto& near = at.Near(from);
    auto it = std::upper_bound(near.begin(), near.end(), r - 1,
                               [](double v, const Neighbour& n) { return v < n.distance; });
    for (; it != near.end() && it->distance < r + 1; ++it) {
      if (it->index == from) continue;
      const double v = alert::Ripple(t, it->distance, false);
      if (v > w.best[it->index]) {
        w.best[it->index] = v;
        w.lit[it->index] = alert::Scale(colour, v);
      }
    }
  }
  out.Reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) out.Set(all[i].led, w.lit[i]);
}

// Keys run left to right, top to bottom among keys in one column; keys at the same place (or
// without one, which count as the top-left corner) in the order of their LED numbers.
void Effect::chase(Duration t, const Positions& at, bars::Frame& out) const {
  struct Key {
    double x, row;
    int64_t led;
    rgb::Colour colour;
  };
  std::vector<Key> order;
  order.reserve(keys.size());
  for (const auto& [led, colour] : keys) {
    const Place* p = at.Find(led);
    order.push_back({p ? p->x : 0, p ? p->row : 0, led, colour});
  }
  std::stable_sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.row < b.row;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    out.Set(order[i].led, alert::Scale(order[i].colour, alert::Chase(t, i, order.size())));
  }
}

void Alerter::SetRules(std::vector<settings::Rule> rules) {
  std::vector<settings::Rule> old = std::move(rules_);
  rules_ = std::move(rules);
  std::erase_if(active_, [&](Effect& e) {
    const int now = indexOf(rules_, e.rule.ID);
    if (now >= 0) {
      const settings::Rule& r = rules_[static_cast<size_t>(now)];
      if (!r.On) return true;
      e.rule = r;
      e.keys = Colours(r.Keys);
      e.rank = now;
      return false;
    }
    e.rank = -1;
    return indexOf(old, e.rule.ID) >= 0;
  });
}

void Alerter::Place(const layout::Grid& grid, const std::vector<keysel::Off>& off) { at_.Set(grid, off); }

std::vector<std::string> Alerter::Handle(Clock::Mono now, bool quiet, const alert::Event& ev) {
  std::erase_if(active_, [&](const Effect& e) { return alert::Clears(ev, e.rule); });
  std::vector<std::string> fired;
  for (const settings::Rule& r : rules_) {
    if (!alert::Matches(ev, r) || (quiet && !r.Holds())) continue;
    fired.push_back(nameOf(r));
    Fire(now, r);
  }
  return fired;
}

void Alerter::Fire(Clock::Mono now, const settings::Rule& rule) {
  Remove(rule.ID);
  Effect e;
  e.rule = rule;
  e.keys = Colours(rule.Keys);
  e.start = now;
  e.rank = Rank(rule.ID);
  active_.push_back(std::move(e));
}

Drawn Alerter::Frame(Clock::Mono now, bars::Frame& out) {
  out.Clear();
  Drawn d;
  d.ended = std::erase_if(active_, [&](const Effect& e) { return e.Done(now); }) > 0;
  if (active_.empty()) return d;
  d.shown = true;
  // Drawn from the last rule to the first, so that earlier rules cover later ones and effects of
  // rules not in the list (tried or lit) cover all.
  order_.clear();
  for (const Effect& e : active_) order_.push_back(&e);
  std::stable_sort(order_.begin(), order_.end(),
                   [](const Effect* a, const Effect* b) { return a->rank > b->rank; });
  for (const Effect* e : order_) {
    e->Frame(now, at_, one_);
    mergeInto(out, one_);
  }
  return d;
}

std::vector<std::string> Alerter::Names() const {
  std::vector<const Effect*> order;
  for (const Effect& e : active_) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(),
                   [](const Effect* a, const Effect* b) { return a->rank < b->rank; });
  std::vector<std::string> names;
  for (const Effect* e : order) names.push_back(nameOf(e->rule));
  return names;
}

bool Alerter::Clear() {
  const bool any = !active_.empty();
  active_.clear();
  return any;
}

bool Alerter::Remove(std::string_view id) {
  return std::erase_if(active_, [&](const Effect& e) { return e.rule.ID == id; }) > 0;
}

bool Alerter::Playing(std::string_view id) const {
  return std::any_of(active_.begin(), active_.end(), [&](const Effect& e) { return e.rule.ID == id; });
}

int Alerter::Rank(std::string_view id) const { return indexOf(rules_, id); }

}  // namespace glintry::engine::detail
