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
// The mark that follows a name its display form cut short.
inline constexpr std::string_view kSegnoDelTaglio = "\u2026";
// A name kept in its display form as a person reads it: with the mark when it was cut.
std::string with_cut_mark(std::string_view kept, bool cut);
// Whether a name kept in its display form was cut: as `cut` says where the record says so; where it
// does not (a record or an archive older than the mark, a group member's credential), whether the
// name fills the display form, as every name cut to it does.
bool kept_name_cut(std::string_view kept, std::optional<bool> cut);
// A name someone else's record gives without saying whether it was cut, as a person reads it: its
// display form, marked where that form cuts it or where it fills the form.
std::optional<std::string> shown_kept_name(std::string_view name);
// The full form: the same cleaning, joiners inside emoji sequences kept, at most 256 bytes.
std::optional<std::string> clean_visible_text_opt(std::string_view text);

// Marks, joiners, half-width voicing marks, skin tones and tag characters.
bool extends_previous_character(char32_t c);

// 1 when the name claims to be this very device, 2 when another device claims to be it, else 0.
std::uint8_t device_name_claim(std::string_view name, bool this_device);
// The six-character tag of a placeholder username ("sconosciuto." and hexadecimal digits).
std::optional<std::string> placeholder_tag_of_username(std::string_view username);

}  // namespace qv::regole
