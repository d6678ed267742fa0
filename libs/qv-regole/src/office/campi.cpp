/*
 * Decides whether the link and include fields of a Word package point only where they may.
 * check_word_fields reads the examined parts one at a time under a shared size budget,
 * gather_field_code flattens each part's field text into one lower-cased string, and
 * field_targets_allowed walks that string keyword by keyword. The first part that fails ends the
 * whole check: one that cannot be read gives Illeggibile, one with a refused target gives Attivo.
 */
#include "office/campi.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "qv/regole/office/office.hpp"
#include "qv/regole/office/xml.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace detail {
namespace {

constexpr std::array<std::string_view, 3> kAllowedLinkBeginnings = {"https://", "http://", "mailto:"};
constexpr std::array<std::string_view, 3> kFieldKeywords = {"hyperlink", "includetext", "includepicture"};
constexpr std::array<std::string_view, 5> kWordPartStems = {"document", "footnotes", "endnotes", "comments", "glossary"};
constexpr std::size_t kWordPartsBudget = 32 * 1024 * 1024;

// The first position of `c` at or after `from`, remembered while the queries move forward.
class NextOf {
 public:
  NextOf(std::string_view text, char c) : text_(text), c_(c) {}
  // Searches again only when the query moves back or passes the remembered hit, so a forward walk
  // reads the text about once. asked_ starts at npos, which makes the first query search, and a
  // found_ of npos stays valid for later positions.
  std::size_t from(std::size_t pos) {
    if (pos < asked_ || (found_ != std::string_view::npos && pos > found_)) found_ = text_.find(c_, pos);
    asked_ = pos;
    return found_;
  }

 private:
  std::string_view text_;
  char c_;
  std::size_t asked_ = std::string_view::npos;
  std::size_t found_ = std::string_view::npos;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "header" and "footer" may be followed by digits or by nothing, since all_of holds on an empty
// rest: "header" and "header12" match, "headerx" does not.
bool is_word_part_stem(std::string_view stem) {
  if (std::ranges::find(kWordPartStems, stem) != kWordPartStems.end()) return true;
  for (std::string_view prefix : {"header", "footer"})
    if (stem.starts_with(prefix) &&
        std::ranges::all_of(stem.substr(prefix.size()), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  return false;
}

bool is_examined_word_part(std::string_view normalized) {
  constexpr std::string_view kFolder = "word/";
  constexpr std::string_view kSuffix = ".xml";
  if (!normalized.starts_with(kFolder)) return false;
  auto rest = normalized.substr(kFolder.size());
  if (rest.find('/') != std::string_view::npos || rest.size() < 4 || !rest.ends_with(kSuffix)) return false;
  return is_word_part_stem(rest.substr(0, rest.size() - kSuffix.size()));
}

}  // namespace

bool begins_with_allowed_link(std::string_view text) {
  return std::ranges::any_of(kAllowedLinkBeginnings, [text](auto beginning) { return text.starts_with(beginning); });
}

std::string gather_field_code(std::string_view original) {
  auto text = ascii_lower(original);
  std::string code;
  NextOf next_gt(text, '>');
  NextOf next_lt(text, '<');
  // The last "<" before an occurrence, and the last "/" or ">" before it, kept while walking.
  std::size_t walked = 0;
  std::size_t last_lt = std::string::npos;
  std::size_t last_closer = std::string::npos;
  constexpr std::string_view kRun = "instrtext";
  for (auto at = text.find(kRun); at != std::string::npos; at = text.find(kRun, at + kRun.size())) {
    for (; walked < at; ++walked) {
      if (text[walked] == '<') last_lt = walked;
      if (text[walked] == '/' || text[walked] == '>') last_closer = walked;
    }
    if (last_lt == std::string::npos) continue;
    // A "/" or ">" after the last "<" means the word is not in the name of an opening tag:
    // "<w:instrtext" goes on, "</w:instrtext>" and plain text are skipped.
    if (last_closer != std::string::npos && last_closer > last_lt) continue;
    auto gt = next_gt.from(at + kRun.size());
    // No later occurrence could find a ">" either, so the walk ends here.
    if (gt == std::string::npos) break;
    if (text[gt - 1] == '/') continue;
    auto end = next_lt.from(gt + 1);
    if (end == std::string::npos) break;
    // Nothing is put between runs, so a keyword split as "hyper" and "link" over two of them joins
    // up again.
    code += decode_xml_entities(std::string_view(text).substr(gt + 1, end - gt - 1));
  }
  // Keeps the last run from merging with the first instr value; each of those values also gets its
  // own trailing space.
  code.push_back(' ');
  constexpr std::string_view kAttribute = "instr=";
  NextOf next_double(text, '"');
  NextOf next_single(text, '\'');
  for (auto at = text.find(kAttribute); at != std::string::npos; at = text.find(kAttribute, at + kAttribute.size())) {
    auto open = at + kAttribute.size();
    if (open >= text.size() || (text[open] != '"' && text[open] != '\'')) continue;
    auto close = (text[open] == '"' ? next_double : next_single).from(open + 1);
    if (close == std::string::npos) break;
    code += decode_xml_entities(std::string_view(text).substr(open + 1, close - open - 1));
    code.push_back(' ');
  }
  return code;
}

bool field_targets_allowed(std::string_view code) {
  // Switch positions from which a target was already read and passed: a later keyword that
  // reaches one of them reads the same target.
  std::unordered_set<std::size_t> passed;
  // Position just past the closing quote, or the end of the code when the quote is never closed.
  auto quote_after = [&code](std::size_t pos) {
    auto close = code.find('"', pos);
    return close == std::string_view::npos ? code.size() : close + 1;
  };
  for (auto keyword : kFieldKeywords) {
    for (auto at = code.find(keyword); at != std::string_view::npos; at = code.find(keyword, at + keyword.size())) {
      auto pos = skip_white_space(code, at + keyword.size());
      // Looks only at the switch right after "hyperlink"; elsewhere "\l" is stepped over like
      // other switches.
      if (keyword == "hyperlink" && code.substr(pos).starts_with("\\l")) continue;
      std::vector<std::size_t> chain;
      bool known = false;
      while (pos < code.size() && code[pos] == '\\') {
        if (passed.contains(pos)) {
          known = true;
          break;
        }
        chain.push_back(pos);
        ++pos;
        while (pos < code.size() && is_ascii_letter(code[pos])) ++pos;
        pos = skip_white_space(code, pos);
        if (pos < code.size() && code[pos] == '"') pos = skip_white_space(code, quote_after(pos + 1));
      }
      if (known) continue;
      bool quoted = pos < code.size() && code[pos] == '"';
      if (quoted) pos = skip_white_space(code, pos + 1);
      auto target = code.substr(pos);
      // A missing target, or a quoted one that closes at once, names nothing and passes.
      bool empty = target.empty() || (quoted && target.starts_with('"'));
      if (!empty && !begins_with_allowed_link(target)) return false;
      // Recorded only after the target was accepted, because a refusal returns at once. A hit in
      // passed therefore stands for an accepted target.
      passed.insert(chain.begin(), chain.end());
    }
  }
  return true;
}

}  // namespace detail

EsitoOffice check_word_fields(ByteView content, const EntryNames& names) {
  auto directory = read_zip_directory(content);
  if (!directory) return EsitoOffice::Illeggibile;
  std::size_t budget = detail::kWordPartsBudget;
  for (const auto& entry : directory->entries) {
    if (!names.contains(entry.name)) continue;
    if (!detail::is_examined_word_part(normalize_zip_name(entry.raw_name))) continue;
    auto located = locate_zip_entry(*directory, as_text(entry.raw_name));
    if (!located) return EsitoOffice::Illeggibile;
    auto bytes = read_zip_entry(*located, budget);
    if (!bytes) return EsitoOffice::Illeggibile;
    // The budget covers the examined parts together, not each one alone; std::min keeps the
    // unsigned subtraction from wrapping.
    budget -= std::min(budget, bytes->size());
    if (!is_valid_utf8(*bytes)) return EsitoOffice::Illeggibile;
    // gather_field_code lowers the text before it decodes entities, so "&#72;" still yields a
    // capital H. This second folding lowers it, as the keyword search needs.
    auto code = lower_full(detail::gather_field_code(as_text(*bytes)));
    if (!detail::field_targets_allowed(code)) return EsitoOffice::Attivo;
  }
  return EsitoOffice::Pulito;
}

}  // namespace qv::regole
