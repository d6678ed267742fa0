#pragma once
// The small tag scanner of the Office checks: tags, attribute values and entities, not XML.
// Whatever it cannot account for counts against the file in the checks that use it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv::regole {

// Views into the scanned text.
struct XmlAttribute {
  std::string_view name;
  std::string_view raw_value;
  bool operator==(const XmlAttribute&) const = default;
};

struct XmlTag {
  std::string_view name;
  std::vector<XmlAttribute> attributes;
  bool operator==(const XmlTag&) const = default;
};

using FilteredAttributes = std::vector<std::pair<std::string, std::string>>;

// Every "<" that is not "</", "<?" or "<!" starts a tag, wherever it stands.
std::vector<XmlTag> scan_xml_tags(std::string_view text);
// Namespace declarations skipped; values decoded, lower-cased and trimmed. Fails on a
// prefixed name, a repeated name, or a listed name in the wrong case.
std::optional<FilteredAttributes> filter_xml_attributes(const std::vector<XmlAttribute>& attributes,
                                                        std::span<const std::string_view> allowed);
std::string decode_xml_entities(std::string_view text);
// Nothing when the bytes are not UTF-8; leading byte-order marks dropped.
std::optional<std::string> xml_text_without_bom(ByteView bytes);
// As xml_text_without_bom, entities decoded and lower-cased.
std::optional<std::string> xml_text_folded(ByteView bytes);

}  // namespace qv::regole
