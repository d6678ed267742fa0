/*
 * Judges an Office package by its content types part and its relationship parts.
 * check_office_package first makes sure that the needed parts were supplied, then checks the
 * content types, then the relationships, and returns the first outcome other than Pulito. Both
 * part checks take their text from scannable_text, which ends early on unreadable text or a marker
 * word, and then examine the scanned tags through filter_xml_attributes, whose values come back
 * decoded, lower-cased and trimmed.
 */
#include "qv/regole/office/office.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <set>

#include "office/campi.hpp"
#include "qv/regole/office/xml.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr std::array<std::string_view, 7> kMarkerWords = {
    "vbaproject", "vbadata", "macroenabled", "activex", "oleobject", "addin", "attachedtemplate",
};

constexpr std::array<std::string_view, 9> kForbiddenContentTypes = {
    "text/rtf",           "text/html",          "message/rfc822",           "application/rtf",
    "multipart/related",  "application/msword", "application/xhtml+xml",    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
};

constexpr std::array<std::string_view, 3> kContentTypesAttributes = {"ContentType", "Extension", "PartName"};
constexpr std::array<std::string_view, 4> kRelationshipAttributes = {"Id", "Type", "Target", "TargetMode"};

bool has_marker_word(std::string_view folded) {
  return std::ranges::any_of(kMarkerWords, [folded](auto word) { return folded.find(word) != std::string_view::npos; });
}

// The pointer leads into `attributes` and lives no longer than it does; null means the attribute
// is absent.
const std::string* value_of(const FilteredAttributes& attributes, std::string_view name) {
  auto it = std::ranges::find(attributes, name, &FilteredAttributes::value_type::first);
  return it == attributes.end() ? nullptr : &it->second;
}

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first colon.
// "file:x" has one; "a/b:c" does not, because of the slash.
bool begins_with_scheme(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_letter(target[0])) return false;
  return std::ranges::all_of(target.substr(1, colon - 1), [&](char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The part's text for the tag scan, or the outcome that ends its check before the scan.
std::expected<std::string, EsitoOffice> scannable_text(ByteView part) {
  // Marker words are sought in the decoded, folded text, wherever they stand. The tag scan gets
  // the undecoded text instead, so that an escaped "&lt;" does not turn into a tag and attribute
  // names keep their case.
  auto folded = xml_text_folded(part);
  if (!folded) return std::unexpected(EsitoOffice::Illeggibile);
  if (has_marker_word(*folded)) return std::unexpected(EsitoOffice::Attivo);
  auto text = xml_text_without_bom(part);
  if (!text) return std::unexpected(EsitoOffice::Illeggibile);
  return std::move(*text);
}

EsitoOffice check_content_types(ByteView part) {
  auto text = scannable_text(part);
  if (!text) return text.error();
  for (const auto& tag : scan_xml_tags(*text)) {
    auto attributes = filter_xml_attributes(tag.attributes, kContentTypesAttributes);
    if (!attributes) return EsitoOffice::Attivo;
    if (const auto* type = value_of(*attributes, "ContentType")) {
      // Drops parameters before comparing: "text/html; charset=utf-8" becomes "text/html". Without
      // a semicolon find gives npos and substr keeps the whole value.
      auto essence = trim_white_space(std::string_view(*type).substr(0, type->find(';')));
      if (std::ranges::find(kForbiddenContentTypes, essence) != kForbiddenContentTypes.end()) return EsitoOffice::Attivo;
    }
  }
  return EsitoOffice::Pulito;
}

bool relationship_is_allowed(const XmlTag& tag) {
  // check_relationships also sends prefixed and differently cased spellings here, and this exact
  // comparison refuses them.
  if (tag.name != "Relationship") return false;
  auto attributes = filter_xml_attributes(tag.attributes, kRelationshipAttributes);
  if (!attributes) return false;
  const auto* mode = value_of(*attributes, "TargetMode");
  bool external = mode != nullptr && *mode == "external";
  // Inclusion types are refused whatever the mode. An external relationship must state a type, and
  // that type must end in "/hyperlink".
  if (const auto* type = value_of(*attributes, "Type")) {
    if (type->ends_with("/afchunk") || type->ends_with("/subdocument")) return false;
    if (external && !type->ends_with("/hyperlink")) return false;
  } else if (external) {
    return false;
  }
  const auto* target = value_of(*attributes, "Target");
  if (external && (target == nullptr || !detail::begins_with_allowed_link(*target))) return false;
  if (target != nullptr) {
    // Network paths carry no scheme, so begins_with_scheme alone would let "//host/x" count as a
    // path inside the package.
    bool network_path = target->size() >= 2 && (target->starts_with("//") || target->starts_with("\\\\"));
    if ((network_path || begins_with_scheme(*target)) && !detail::begins_with_allowed_link(*target)) return false;
  }
  return true;
}

EsitoOffice check_relationships(ByteView part) {
  auto text = scannable_text(part);
  if (!text) return text.error();
  for (const auto& tag : scan_xml_tags(*text)) {
    // Cuts a namespace prefix, so "r:Relationship" is examined as "Relationship" instead of being
    // passed over.
    auto local = tag.name.substr(tag.name.rfind(':') == std::string_view::npos ? 0 : tag.name.rfind(':') + 1);
    if (lower_full(local) != "relationship") continue;
    if (!relationship_is_allowed(tag)) return EsitoOffice::Attivo;
  }
  return EsitoOffice::Pulito;
}

}  // namespace

EsitoOffice check_office_package(const EntryNames& names, const PackageParts& parts) {
  std::set<std::string> read_relationships;
  // Both sides of the comparison are folded with lower_full, so a difference in case alone does
  // not make a relationship part look missing.
  for (const auto& part : parts.relationships) read_relationships.insert(lower_full(part.name));
  bool relationship_missing = std::ranges::any_of(names, [&](const std::string& name) {
    auto lowered = lower_full(name);
    return lowered.ends_with(".rels") && !read_relationships.contains(lowered);
  });
  bool has_content_types =
      std::ranges::any_of(names, [](const std::string& name) { return equals_ignoring_ascii_case(name, "[Content_Types].xml"); });
  // A package whose parts were not all supplied cannot be judged, so this comes before the
  // contents are looked at.
  if (!has_content_types || relationship_missing) return EsitoOffice::Illeggibile;
  if (auto outcome = check_content_types(parts.content_types); outcome != EsitoOffice::Pulito) return outcome;
  for (const auto& part : parts.relationships)
    if (auto outcome = check_relationships(part.bytes); outcome != EsitoOffice::Pulito) return outcome;
  return EsitoOffice::Pulito;
}

}  // namespace qv::regole
