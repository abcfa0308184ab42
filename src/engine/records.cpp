// The texts of the engine's closed sets.
#include "engine/records.h"

#include <array>
#include <utility>

#include "base/format.h"

namespace glintry::engine {

namespace {

// The empty text and "music" both give Mode::Music, so a setting left empty is valid.
constexpr std::array<std::pair<std::string_view, Mode>, 5> kModes{{{"", Mode::Music},
                                                                   {"music", Mode::Music},
                                                                   {"cpu", Mode::CPU},
                                                                   {"ambient", Mode::Ambient},
                                                                   {"typing", Mode::Typing}}};

// JsonWords returns the texts in this order, so keep it the same as the enum's.
constexpr std::array<std::pair<std::string_view, State>, 5> kStates{{{"pending", State::Pending},
                                                                     {"running", State::Running},
                                                                     {"done", State::Done},
                                                                     {"warning", State::Warning},
                                                                     {"failed", State::Failed}}};

// Via::None is written as the empty text and reads back from it.
constexpr std::array<std::pair<std::string_view, Via>, 3> kVias{
    {{"", Via::None}, {"usb", Via::USB}, {"openrgb", Via::OpenRGB}}};

// The first entry with the value wins; a value that isn't in the table gives an empty text.
template <class E, size_t N>
std::string_view textOf(const std::array<std::pair<std::string_view, E>, N>& table, E v) {
  for (const auto& [text, e] : table) {
    if (e == v) return text;
  }
  return {};
}

// Only a JSON string that matches an entry exactly, case included, is accepted. On failure `out`
// keeps its value, and `what` names the set in the message.
template <class E, size_t N>
Status readOf(const std::array<std::pair<std::string_view, E>, N>& table, std::string_view what,
              const json::Value& in, E& out, const json::Path& at) {
  if (in.type != json::Value::Type::kString) return Fail(json::detail::kindError(at, "text", in));
  for (const auto& [text, e] : table) {
    if (text == in.text) {
      out = e;
      return {};
    }
  }
  return Fail(Errorf("%s: %q is no %s", at.String(), in.text, what));
}

// The views point at the tables' string literals, so they stay valid after the vector is gone.
template <class E, size_t N>
std::vector<std::string_view> wordsOf(const std::array<std::pair<std::string_view, E>, N>& table) {
  std::vector<std::string_view> out;
  for (const auto& [text, e] : table) out.push_back(text);
  return out;
}

}  // namespace

// Unlike readOf, this gives no error text: an unknown name is nullopt, and the caller decides what
// that means.
std::optional<Mode> ModeOf(std::string_view text) {
  for (const auto& [name, mode] : kModes) {
    if (name == text) return mode;
  }
  return std::nullopt;
}

// Writing and reading share kStates, so a new state needs an entry there, or it would be written
// as an empty text.
std::string_view Text(State s) { return textOf(kStates, s); }
void JsonWrite(json::Writer& w, State s) { w.String(Text(s)); }
Status JsonRead(const json::Value& in, State& out, const json::Path& at) {
  return readOf(kStates, "step state", in, out, at);
}
std::vector<std::string_view> JsonWords(std::type_identity<State>) { return wordsOf(kStates); }

std::string_view Text(Via v) { return textOf(kVias, v); }
void JsonWrite(json::Writer& w, Via v) { w.String(Text(v)); }
Status JsonRead(const json::Value& in, Via& out, const json::Path& at) {
  return readOf(kVias, "keyboard link", in, out, at);
}
// The list includes the empty text of Via::None.
std::vector<std::string_view> JsonWords(std::type_identity<Via>) { return wordsOf(kVias); }

}  // namespace glintry::engine
