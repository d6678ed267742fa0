#pragma once
// What the user types, brought to one form before it is compared or hashed, so that case,
// accents, apostrophes and spacing do not change the outcome.

#include <string>
#include <string_view>

namespace qv::protocol {

// Words read aloud: lower-case ASCII letters, words split by anything else, one blank
// between words; apostrophes and combining marks vanish, accented Latin letters lose their accent.
std::string fold_words(std::string_view text);
// A typed PIN: split on white space, each piece fully lower-cased, joined by one blank.
std::string fold_spaces_lower(std::string_view text);

}  // namespace qv::protocol
