/*
 * Reduces arbitrary UTF-8 text to a line fit for display. The cleaning functions go through clean,
 * which works in one pass; the Display form is then cut at kDisplayFormChars code points and the
 * Full form at kFullFormBytes bytes. A cut leaves no trace in the text itself, so
 * display_form_cuts repeats the cleaning to find out and shown_kept_name appends the mark. The
 * last functions recognise two special names.
 */
#include "qv/regole/testo/testo_visibile.hpp"

#include <unicode/utf8.h>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr int kMaxMarks = 4;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

enum class Form { Display, Full };

// The cleaning pass and the collapsing of blanks; the cut is the caller's.
std::string clean(std::string_view text, Form form) {
  enum class State { Start, AfterSpace, AfterVisible };
  std::string out;
  bool pending_space = false;
  State state = State::Start;
  int marks = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 code;
    U8_NEXT(bytes, i, length, code);
    if (code < 0) continue;
    auto c = static_cast<char32_t>(code);
    if (is_white_space(c)) {
      // The blank is only noted here and written before the next kept character, so leading and
      // trailing blanks vanish: "  a  b " gives "a b".
      pending_space = !out.empty();
      marks = 0;
      state = State::AfterSpace;
      continue;
    }
    bool joiner = c == kZeroWidthNonJoiner || c == kZeroWidthJoiner;
    // A joiner kept here bypasses the format check below and leaves the mark count alone.
    bool keep_joiner = joiner && form == Form::Full && state == State::AfterVisible;
    if (!keep_joiner) {
      if (is_control(c) || is_format(c)) continue;
      // Such a character would attach to the blank; the state stays AfterSpace, so a whole run of
      // them goes.
      if (state == State::AfterSpace && extends_previous_character(c)) continue;
      if (is_mark(c)) {
        // The fifth mark in a row and those after it are dropped until another base character or a
        // blank resets the count.
        if (marks++ >= kMaxMarks) continue;
      } else {
        marks = 0;
        state = State::AfterVisible;
      }
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    append_utf8(out, c);
  }
  return out;
}

// Where the display form's characters end in a cleaned text.
std::size_t display_form_end(std::string_view cleaned) {
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < cleaned.size() && chars < kDisplayFormChars; ++chars)
    next_code_point(cleaned, pos);
  return pos;
}

}  // namespace

std::optional<std::string> clean_visible_text(std::string_view text) {
  auto cleaned = clean(text, Form::Display);
  if (cleaned.empty()) return std::nullopt;
  cleaned.resize(display_form_end(cleaned));
  return cleaned;
}

bool display_form_cuts(std::string_view text) {
  const auto cleaned = clean(text, Form::Display);
  return display_form_end(cleaned) < cleaned.size();
}

std::string with_cut_mark(std::string_view kept, bool cut) {
  std::string out(kept);
  if (cut) out += kSegnoDelTaglio;
  return out;
}

bool kept_name_cut(std::string_view kept, std::optional<bool> cut) {
  if (cut) return *cut;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < kept.size(); ++chars) next_code_point(kept, pos);
  // With no recorded flag the length has to decide: exactly kDisplayFormChars code points counts
  // as cut.
  return chars == kDisplayFormChars;
}

std::optional<std::string> shown_kept_name(std::string_view name) {
  auto forma = clean_visible_text(name);
  if (!forma) return forma;
  // Counted as given: a cut that ended on a blank leaves it last, and the cleaning drops it.
  return with_cut_mark(*forma, display_form_cuts(name) || kept_name_cut(name, std::nullopt));
}

std::optional<std::string> clean_visible_text_opt(std::string_view text) {
  auto cleaned = clean(text, Form::Full);
  if (cleaned.size() > kFullFormBytes) {
    // Steps back from a continuation byte so that no character is split; a blank left at the end
    // is trimmed below.
    std::size_t cut = kFullFormBytes;
    while (cut > 0 && (static_cast<unsigned char>(cleaned[cut]) & 0xC0) == 0x80) --cut;
    cleaned.resize(cut);
  }
  auto trimmed = trim_white_space(cleaned);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool extends_previous_character(char32_t c) {
  return is_mark(c) || c == kZeroWidthNonJoiner || c == kZeroWidthJoiner || c == 0xFF9E || c == 0xFF9F ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Yields 0 for other names, 1 when this device bears the name and 2 when another does.
std::uint8_t device_name_claim(std::string_view name, bool this_device) {
  if (lower_full(trim_white_space(name)) != "questo dispositivo") return 0;
  return this_device ? 1 : 2;
}

std::optional<std::string> placeholder_tag_of_username(std::string_view username) {
  constexpr std::string_view kPrefix = "sconosciuto.";
  auto lowered = lower_full(username);
  if (!lowered.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = std::string_view(lowered).substr(kPrefix.size());
  // At least six hex digits must follow, though only the first six are returned:
  // "Sconosciuto.ABCDEF12" gives "abcdef".
  if (rest.size() <= 5) return std::nullopt;
  for (char c : rest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return std::string(rest.substr(0, 6));
}

}  // namespace qv::regole
