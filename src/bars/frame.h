// A frame of key colours: LED number to colour, kept as a flat list sorted by LED so that a frame
// that is cleared and refilled every tick reuses its storage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "rgb/colour.h"

namespace glintry::bars {

class Frame {
 public:
  using Entry = std::pair<int64_t, rgb::Colour>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Frame() = default;
  Frame(std::initializer_list<Entry> entries) {
    for (const auto& [led, c] : entries) Set(led, c);
  }

  // Sets (or replaces) the colour of `led`.
  void Set(int64_t led, rgb::Colour c) {
    if (entries_.empty() || entries_.back().first < led) {
      entries_.emplace_back(led, c);
      return;
    }
    auto it = lower(led);
    if (it != entries_.end() && it->first == led) {
      it->second = c;
    } else {
      entries_.insert(it, Entry{led, c});
    }
  }
  // The colour of `led`, or nullptr when the frame leaves it unlit.
  const rgb::Colour* Find(int64_t led) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), led,
                               [](const Entry& e, int64_t v) { return e.first < v; });
    return it != entries_.end() && it->first == led ? &it->second : nullptr;
  }
  bool Contains(int64_t led) const { return Find(led) != nullptr; }
  bool Erase(int64_t led) {
    auto it = lower(led);
    if (it == entries_.end() || it->first != led) return false;
    entries_.erase(it);
    return true;
  }
  // Lays every entry of `over` on this frame (a colour of `over` wins on the same LED).
  void Merge(const Frame& over) {
    for (const auto& [led, c] : over) Set(led, c);
  }
  // Replaces every colour c by f(c).
  template <class F>
  void Recolour(F f) {
    for (auto& e : entries_) e.second = f(e.second);
  }
  // Empties the frame, keeping its storage.
  void Clear() { entries_.clear(); }
  void Reserve(size_t n) { entries_.reserve(n); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const Frame&, const Frame&) = default;

 private:
  std::vector<Entry>::iterator lower(int64_t led) {
    return std::lower_bound(entries_.begin(), entries_.end(), led,
                            [](const Entry& e, int64_t v) { return e.first < v; });
  }
  std::vector<Entry> entries_;
};

}  // namespace glintry::bars
