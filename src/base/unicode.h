// Unicode text helpers over UTF-8. Invalid bytes decode as U+FFFD, one byte at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glintry::text {

// Decodes the code point at s[i]; sets `size` to the bytes it took (1 for an invalid byte,
// which decodes as U+FFFD). `i` must be inside `s`.
char32_t DecodeRune(std::string_view s, size_t i, size_t& size);
// Appends the UTF-8 form of `r` (U+FFFD for a surrogate or a value past U+10FFFF).
void AppendRune(std::string& out, char32_t r);
// Whether `s` is valid UTF-8.
bool ValidUTF8(std::string_view s);
// `s` with each invalid byte replaced by U+FFFD, as the JSON writer writes it.
std::string ToValidUTF8(std::string_view s);
// Number of code points (an invalid byte counts as one).
size_t RuneCount(std::string_view s);

// White space as Unicode defines it (the White_Space property).
bool IsSpace(char32_t r);
// Letters (categories Lu, Ll, Lt, Lm, Lo) and decimal digits (category Nd).
bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t r);

// A text from elsewhere (a device's, a music player's or a market item's words) without its C0 and
// C1 control characters, DEL and invalid bytes, so it cannot drive a terminal or a panel; tabs and
// line feeds stay.
std::string Safe(std::string_view s);
// Safe, without tabs and line feeds too: for a text that must keep to its one line (a menu label, a
// column of a table, a comment line of a map).
std::string SafeLine(std::string_view s);

// Removes white space at both ends.
std::string_view TrimSpace(std::string_view s);
// Splits at runs of white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
// Simple (one-to-one) lower-casing and case folding of every code point.
std::string ToLower(std::string_view s);
std::string FoldCase(std::string_view s);
// Whether two texts are equal under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace glintry::text
