// Requests to the running application and the JSON printing that every command shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/frame.h"

namespace glintry::cli {

// Sends one control command and hands back its answer's data as JSON text (empty for none).
Status CallRaw(std::string_view cmd, const std::optional<std::string>& args, std::string* data);

// Sends one control command; the answer's data, when there is some, is read into `out`.
template <class T>
Status Call(std::string_view cmd, const std::optional<std::string>& args, T* out) {
  std::string data;
  TRY_VOID(CallRaw(cmd, args, out != nullptr ? &data : nullptr));
  if (data.empty()) return {};
  return json::Read(data, *out);
}

inline Status Call(std::string_view cmd, const std::optional<std::string>& args = std::nullopt) {
  return CallRaw(cmd, args, nullptr);
}

// Writes a value as JSON indented by two blanks, then a newline.
template <class T>
void PrintJSON(Console& console, const T& value) {
  console.out << json::Write(value, true) << "\n";
}

// An answer passed through unread, re-indented.
inline void PrintRawJSON(Console& console, std::string_view text) {
  PrintJSON(console, json::Raw{std::string(text.empty() ? "null" : text)});
}

}  // namespace glintry::cli
