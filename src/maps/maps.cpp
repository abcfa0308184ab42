// The built-in QMK boards and the decoding of the shape tables.
#include "maps/maps.h"

#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "base/unicode.h"
#include "maps/internal.h"
#include "maps/tables.h"

namespace glintry::maps {
namespace detail {

namespace {

// The keys of a shape entry beside those of the shape itself.
struct EntryHead {
  std::string ID;
  std::string Order;
};

constexpr auto JsonFields(std::type_identity<EntryHead>) {
  return std::tuple{json::F("id", &EntryHead::ID), json::F("order", &EntryHead::Order)};
}

}  // namespace

Result<Shapes> DecodeShapes(std::string_view text, bool firmwareOnly) {
  // Entry by entry: the whole table's parse tree is many times the size of its text.
  Shapes shapes;
  const bool list = TRY(json::ParseItems(text, [&](const json::Value& item) -> Status {
    EntryHead head;
    TRY_VOID(json::ReadValue(item, head));
    qmk::Shape shape;
    TRY_VOID(json::ReadValue(item, shape));
    if (!firmwareOnly || head.Order == kFirmware) shapes.insert_or_assign(head.ID, std::move(shape));
    return {};
  }));
  if (!list) return Fail(Errorf("shape table: want a list of shapes"));
  return shapes;
}

Result<std::vector<Board>> DecodeBoards(std::string_view text) {
  std::vector<Board> boards;
  TRY_VOID(json::Read(text, boards));
  return boards;
}

void Fatal(const Error& e) {
  std::fprintf(stderr, "glintry-pro: built-in board data: %s\n", e.Message().c_str());
  std::abort();
}

// The library's table, decoded on first use; every later use shares it.
const Shapes& libraryShapes() {
  static const Shapes shapes = [] {
    auto text = Files().Read("shapes.json");
    if (!text) Fatal(text.error());
    auto decoded = DecodeShapes(*text, true);
    if (!decoded) Fatal(decoded.error());
    return std::move(*decoded);
  }();
  return shapes;
}

}  // namespace detail

const FileTree& QMK() {
  static const FileTree tree = [] {
    FileTree sub = detail::Files().Sub("qmk");
    if (!sub.Exists("boards.json")) detail::Fatal(Errorf("open qmk: file does not exist"));
    return sub;
  }();
  return tree;
}

qmk::Shape Board::Shape() const {
  const auto& shapes = detail::libraryShapes();
  auto it = shapes.find(ID);
  return it == shapes.end() ? qmk::Shape{} : it->second;
}

std::vector<Board> Boards() {
  auto text = QMK().Read("boards.json");
  if (!text) detail::Fatal(text.error());
  auto boards = detail::DecodeBoards(*text);
  if (!boards) detail::Fatal(boards.error());
  const auto& shapes = detail::libraryShapes();
  for (Board& b : *boards) {
    auto it = shapes.find(b.ID);
    b.LEDs = it == shapes.end() ? 0 : it->second.LEDs;
  }
  return std::move(*boards);
}

namespace {

// Letters and digits of any script, lower-cased; everything else dropped.
std::string reduce(std::string_view name) {
  std::string kept;
  for (size_t i = 0; i < name.size();) {
    size_t size = 0;
    char32_t r = text::DecodeRune(name, i, size);
    if (text::IsLetter(r) || text::IsDigit(r)) text::AppendRune(kept, r);
    i += size;
  }
  return text::ToLower(kept);
}

}  // namespace

std::pair<Board, bool> MatchQMK(std::string_view name) {
  const std::string want = reduce(name);
  if (want.empty()) return {Board{}, false};
  for (Board& b : Boards()) {
    if (reduce(b.Name) == want) return {std::move(b), true};
    for (const auto& other : b.Match) {
      if (reduce(other) == want) return {std::move(b), true};
    }
  }
  return {Board{}, false};
}

}  // namespace glintry::maps
