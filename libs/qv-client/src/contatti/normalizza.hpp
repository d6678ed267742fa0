#pragma once
// How typed names and dictated words are compared: case folded, accents of Latin letters
// taken off, invisible characters and marks dropped.

#include <optional>
#include <string>
#include <string_view>

namespace qv::client {

// None when nothing is left. Runs of white space become one blank, none at either end.
std::optional<std::string> normalize_name(std::string_view text);
// Lower-case ASCII words separated by single blanks; an apostrophe keeps its word whole,
// anything else that is not a letter separates words.
std::string normalize_dictated_words(std::string_view text);

}  // namespace qv::client
