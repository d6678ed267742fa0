/*
 * Reads XML leniently, without building a tree or demanding well-formed input. scan_xml_tags lists
 * opening tags with their raw attributes, and filter_xml_attributes turns those into decoded,
 * folded values or refuses the set. xml_text_without_bom and xml_text_folded prepare whole parts,
 * the first keeping entities as written and the second decoding them. Entities must stay undecoded
 * until the tags are scanned, or escaped text would read as markup.
 */
#include "qv/regole/office/xml.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr std::size_t kMaxEntityLength = 12;
constexpr char32_t kByteOrderMark = 0xFEFF;

// The first position at or after `from` of any of the byte classes recorded, in O(log n),
// so that scanning stays linear whatever the text holds.
class Positions {
 public:
  // Indexes are recorded in ascending order, which the binary search in first_from depends on.
  Positions(std::string_view text, auto accept) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (accept(text, i)) at_.push_back(i);
  }
  std::size_t first_from(std::size_t from) const {
    auto it = std::ranges::lower_bound(at_, from);
    return it == at_.end() ? std::string_view::npos : *it;
  }

 private:
  std::vector<std::size_t> at_;
};

bool white_space_at(std::string_view text, std::size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  // Continuation bytes are passed over, so a multi-byte character is judged only from its lead
  // byte, where decoding can start.
  if ((c & 0xC0) == 0x80) return false;
  std::size_t pos = i;
  return is_white_space(next_code_point(text, pos));
}

std::optional<char32_t> numeric_reference(std::string_view body) {
  int base = 10;
  if (body.starts_with("#x") || body.starts_with("#X")) {
    base = 16;
    body.remove_prefix(2);
  } else if (body.starts_with('#')) {
    body.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  // std::from_chars takes no plus sign, so one is removed by hand: "#+65" gives 65, the letter A.
  if (body.starts_with('+')) body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, base);
  // The whole body must be digits of the base: "#65x" stops at the x and fails, as does a value
  // too large for 32 bits.
  if (error != std::errc{} || end != body.data() + body.size()) return std::nullopt;
  // Surrogates and values above 0x10FFFF are not characters that UTF-8 can encode.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(value);
}

std::optional<std::string> entity_replacement(std::string_view body) {
  if (body == "lt") return "<";
  if (body == "gt") return ">";
  if (body == "amp") return "&";
  if (body == "quot") return "\"";
  if (body == "apos") return "'";
  if (auto c = numeric_reference(body)) {
    std::string out;
    append_utf8(out, *c);
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::vector<XmlTag> scan_xml_tags(std::string_view text) {
  const Positions name_ends(text, [](std::string_view t, std::size_t i) {
    return t[i] == '/' || t[i] == '>' || white_space_at(t, i);
  });
  const Positions equals(text, [](std::string_view t, std::size_t i) { return t[i] == '='; });
  const Positions double_quotes(text, [](std::string_view t, std::size_t i) { return t[i] == '"'; });
  const Positions single_quotes(text, [](std::string_view t, std::size_t i) { return t[i] == '\''; });
  std::vector<XmlTag> tags;
  // The search resumes one byte after each "<", not after the tag. A "<" inside an attribute value
  // or a comment therefore starts a tag of its own.
  for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
    if (open + 1 < text.size() && (text[open + 1] == '/' || text[open + 1] == '?' || text[open + 1] == '!')) continue;
    XmlTag tag;
    // An unfinished tag at the end of the text has no name end; clamping npos to the size lets the
    // name run to the end.
    std::size_t pos = std::min(name_ends.first_from(open + 1), text.size());
    tag.name = text.substr(open + 1, pos - open - 1);
    for (;;) {
      pos = skip_white_space(text, pos);
      if (pos >= text.size() || text[pos] == '/' || text[pos] == '<' || text[pos] == '>') break;
      auto equal = equals.first_from(pos);
      if (equal == std::string_view::npos) break;
      // The name is all the text up to the next "=", so <a b c="1"> gives one attribute named "b
      // c".
      auto name = trim_white_space(text.substr(pos, equal - pos));
      pos = skip_white_space(text, equal + 1);
      // A value without quotes ends the attribute list, but the tag is still kept with what was
      // read so far.
      if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) break;
      auto close = (text[pos] == '"' ? double_quotes : single_quotes).first_from(pos + 1);
      if (close == std::string_view::npos) break;
      tag.attributes.push_back({name, text.substr(pos + 1, close - pos - 1)});
      pos = close + 1;
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::optional<FilteredAttributes> filter_xml_attributes(const std::vector<XmlAttribute>& attributes,
                                                        std::span<const std::string_view> allowed) {
  FilteredAttributes out;
  std::set<std::string> seen;
  for (const auto& attribute : attributes) {
    if (attribute.name == "xmlns" || attribute.name.starts_with("xmlns:")) continue;
    // Namespace declarations were skipped above; another prefixed name refuses the whole set.
    if (attribute.name.find(':') != std::string_view::npos) return std::nullopt;
    auto lowered = lower_full(attribute.name);
    // Names are compared folded, so "Id" beside "ID" counts as a duplicate.
    if (!seen.insert(lowered).second) return std::nullopt;
    // A listed name must be spelled exactly: "target" is refused where "Target" is allowed. Names
    // not on the list are kept as they are.
    for (auto name : allowed)
      if (lower_full(name) == lowered && name != attribute.name) return std::nullopt;
    // Decoding comes first, so that letters and spaces written as references are also folded and
    // trimmed.
    auto value = lower_full(decode_xml_entities(attribute.raw_value));
    out.emplace_back(std::string(attribute.name), std::string(trim_white_space(value)));
  }
  return out;
}

std::string decode_xml_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      // The window of 13 bytes includes the "&", so a reference body has at most 11. Without a
      // semicolon in it the "&" is copied as plain text, and the cost per "&" stays bounded.
      auto semicolon = text.substr(i, kMaxEntityLength + 1).find(';');
      if (semicolon != std::string_view::npos) {
        if (auto replacement = entity_replacement(text.substr(i + 1, semicolon - 1))) {
          out += *replacement;
          // Continues after the replacement, which is not decoded again: "&amp;lt;" becomes
          // "&lt;", not "<".
          i += semicolon + 1;
          continue;
        }
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::optional<std::string> xml_text_without_bom(ByteView bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  auto text = as_text(bytes);
  std::size_t start = 0;
  // Removes a whole run of leading byte order marks, not just one.
  while (start < text.size()) {
    std::size_t next = start;
    if (next_code_point(text, next) != kByteOrderMark) break;
    start = next;
  }
  return std::string(text.substr(start));
}

std::optional<std::string> xml_text_folded(ByteView bytes) {
  auto text = xml_text_without_bom(bytes);
  if (!text) return std::nullopt;
  return lower_full(decode_xml_entities(*text));
}

}  // namespace qv::regole
