#pragma once
// Cleaning of names and short texts that other people will see.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::regole {

inline constexpr std::size_t kDisplayFormChars = 40;
inline constexpr std::size_t kFullFormBytes = 256;

// The display form of a name: white space runs become one blank, controls, format and
// bidirectional characters vanish, at most four marks follow a character, at most 40
// characters. Nothing when no visible character is left. Ill-formed UTF-8 is dropped.
std::optional<std::string> clean_visible_text(std::string_view text);
// Whether the display form leaves characters out, so that the name it shows is not whole.
bool display_form_cuts(std::string_view text);
// The full form: the same cleaning, joiners inside emoji sequences kept, at most 256 bytes.
std::optional<std::string> clean_visible_text_opt(std::string_view text);

// Marks, joiners, half-width voicing marks, skin tones and tag characters.
bool extends_previous_character(char32_t c);

// 1 when the name claims to be this very device, 2 when another device claims to be it, else 0.
std::uint8_t device_name_claim(std::string_view name, bool this_device);
// The six-character tag of a placeholder username ("sconosciuto." and hexadecimal digits).
std::optional<std::string> placeholder_tag_of_username(std::string_view username);

}  // namespace qv::regole
