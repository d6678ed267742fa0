// The parts of a received Office document, read by the tag scanner and the field checks.
#include <cstddef>
#include <cstdint>

#include "qv/regole/office/office.hpp"
#include "qv/regole/office/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView bytes(data, size);
  // The same bytes serve as the content-types part, a relationship part and a Word part.
  const qv::regole::EntryNames names{"[Content_Types].xml", "_rels/.rels"};
  const qv::regole::PackageParts parts{qv::Bytes(bytes.begin(), bytes.end()), {{"_rels/.rels", qv::Bytes(bytes.begin(), bytes.end())}}};
  (void)qv::regole::check_office_package(names, parts);
  (void)qv::regole::check_word_fields(bytes, names);
  if (auto text = qv::regole::xml_text_without_bom(bytes)) {
    constexpr std::string_view allowed[] = {"Id", "Type", "Target", "TargetMode"};
    for (const auto& tag : qv::regole::scan_xml_tags(*text)) (void)qv::regole::filter_xml_attributes(tag.attributes, allowed);
  }
  return 0;
}
