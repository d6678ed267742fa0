#pragma once
// Small Office Open XML documents for the tests, clean unless a part is replaced.

#include <string>
#include <vector>

#include "costruttore_zip.hpp"
#include "qv/regole/zip/zip.hpp"

namespace qv::regole::test {

inline const std::string kCleanContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

inline const std::string kCleanRootRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

inline std::string relationships(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         inner + "</Relationships>";
}

inline std::string word_body(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p>" +
         inner + "</w:p></w:body></w:document>";
}

struct Documento {
  std::string content_types = kCleanContentTypes;
  std::string root_relationships = kCleanRootRelationships;
  std::string document = word_body("<w:r><w:t>ciao</w:t></w:r>");
  std::string document_relationships = relationships(
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"media/image1.png\"/>");
  std::vector<Voce> extra;
  bool deflate = true;

  Bytes build() const {
    auto part = [this](std::string name, const std::string& text) {
      return Voce{.name = std::move(name), .data = to_bytes(text), .deflate = deflate};
    };
    Archivio a{.voci = {part("[Content_Types].xml", content_types), part("_rels/.rels", root_relationships),
                        part("word/document.xml", document),
                        part("word/_rels/document.xml.rels", document_relationships)}};
    a.voci.insert(a.voci.end(), extra.begin(), extra.end());
    return a.build();
  }
};

}  // namespace qv::regole::test
