/*
 * Builds small Word packages in memory and checks the verdict they get: Pulito, Attivo or
 * Illeggibile. A case starts from a default Documento, replaces or adds one part, and builds the
 * archive bytes, from which the entry names are taken. The package check then runs in two steps,
 * read_package_parts followed by check_office_package on the same names, while check_word_fields
 * reads the archive by itself. Most cases sit in tables, where the text in the first column labels
 * a failure.
 */
#include <gtest/gtest.h>

#include "documenti_di_prova.hpp"
#include "qv/regole/office/office.hpp"

namespace qv::regole {
namespace {

using test::Documento;
using test::relationships;
using test::word_body;

constexpr std::string_view kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Type and target go into the attributes unescaped, so a case controls the exact bytes the check
// sees. An empty mode leaves TargetMode out altogether, which is how the internal targets below
// are written.
std::string relationship(std::string_view type, std::string_view target, std::string_view mode = "") {
  std::string out = "<Relationship Id=\"rId9\" Type=\"" + std::string(kRelationshipTypes) + std::string(type) +
                    "\" Target=\"" + std::string(target) + "\"";
  if (!mode.empty()) out += " TargetMode=\"" + std::string(mode) + "\"";
  return out + "/>";
}

EsitoOffice package_check(const Documento& document) {
  auto archive = document.build();
  auto names = test::entry_names(archive);
  auto parts = read_package_parts(archive, names);
  // A failed read also ends in Illeggibile below, so this expectation is what tells it apart from
  // a verdict of the check itself. It does not stop the function, hence the guard before the
  // dereference.
  EXPECT_TRUE(parts);
  return parts ? check_office_package(names, *parts) : EsitoOffice::Illeggibile;
}

// The baseline for the tables below: since the untouched document is Pulito, an Attivo there comes
// from the one part a case replaces.
TEST(CheckOfficePackage, CleanDocumentPasses) { EXPECT_EQ(package_check(Documento{}), EsitoOffice::Pulito); }

TEST(CheckOfficePackage, Relationships) {
  // Type and target count together: the same https address passes as an external hyperlink but not
  // as an external frame. Scheme and mode ignore case, as "MAILTO" and "EXTERNAL" show. Without a
  // TargetMode, relative paths and "#" anchors pass, while a file scheme, a drive letter or a
  // leading "//" does not. The last rows are odd spellings, such as prefixed, recased or repeated
  // names, which give Attivo even where the target is a harmless "media/a.png".
  const std::vector<std::tuple<std::string, std::string, EsitoOffice>> cases = {
      {"external object", relationship("oleObject", "file:///c:/x.bin", "External"), EsitoOffice::Attivo},
      {"web link", relationship("hyperlink", "https://example.org", "External"), EsitoOffice::Pulito},
      {"mail link", relationship("hyperlink", "MAILTO:a@b.it", "EXTERNAL"), EsitoOffice::Pulito},
      {"network path link", relationship("hyperlink", "\\\\server\\share", "External"), EsitoOffice::Attivo},
      {"file link", relationship("hyperlink", "file:///c:/x", "External"), EsitoOffice::Attivo},
      {"external frame", relationship("frame", "https://example.org", "External"), EsitoOffice::Attivo},
      {"attached template", relationship("attachedTemplate", "https://x/t.dotm", "External"), EsitoOffice::Attivo},
      {"foreign chunk", relationship("aFChunk", "chunk.mht"), EsitoOffice::Attivo},
      {"sub-document", relationship("subDocument", "other.docx"), EsitoOffice::Attivo},
      {"internal image", relationship("image", "media/image1.png"), EsitoOffice::Pulito},
      {"internal anchor", relationship("hyperlink", "#segnalibro"), EsitoOffice::Pulito},
      {"internal file scheme", relationship("image", "file:///c:/a.png"), EsitoOffice::Attivo},
      {"drive letter", relationship("image", "c:\\a.png"), EsitoOffice::Attivo},
      {"network path", relationship("image", "//server/a.png"), EsitoOffice::Attivo},
      {"external without type", "<Relationship Id=\"a\" Target=\"https://x\" TargetMode=\"External\"/>", EsitoOffice::Attivo},
      {"external without target",
       "<Relationship Id=\"a\" Type=\"" + std::string(kRelationshipTypes) + "hyperlink\" TargetMode=\"External\"/>",
       EsitoOffice::Attivo},
      {"prefixed element", "<r:Relationship Id=\"a\" Target=\"media/a.png\"/>", EsitoOffice::Attivo},
      {"element in capitals", "<RELATIONSHIP Id=\"a\" Target=\"media/a.png\"/>", EsitoOffice::Attivo},
      {"attribute in lower case", "<Relationship Id=\"a\" target=\"media/a.png\"/>", EsitoOffice::Attivo},
      {"prefixed attribute", "<Relationship Id=\"a\" x:Target=\"media/a.png\"/>", EsitoOffice::Attivo},
      {"repeated attribute", "<Relationship Id=\"a\" Id=\"b\" Target=\"media/a.png\"/>", EsitoOffice::Attivo},
      {"hidden in a value", "<Relationship Id=\"<Relationship Target='file:x'/>\" Target=\"a.png\"/>", EsitoOffice::Attivo},
  };
  for (const auto& [what, inner, expected] : cases) {
    Documento document;
    document.document_relationships = relationships(inner);
    EXPECT_EQ(package_check(document), expected) << what;
  }
}

TEST(CheckOfficePackage, ContentTypes) {
  auto types = [](const std::string& inner) {
    return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + inner + "</Types>";
  };
  // The type is compared without its case, outer blanks or parameters, so " Text/HTML ;
  // charset=utf-8" counts as text/html. Entities are decoded first: "&#x2F;" is a slash, which
  // makes the last row text/html too. An unknown attribute such as Colore is tolerated, but a
  // known one in the wrong case is not.
  const std::vector<std::tuple<std::string, std::string, EsitoOffice>> cases = {
      {"html part", "<Override PartName=\"/a\" ContentType=\" Text/HTML ; charset=utf-8\"/>", EsitoOffice::Attivo},
      {"legacy word part", "<Default Extension=\"doc\" ContentType=\"application/msword\"/>", EsitoOffice::Attivo},
      {"macro part", "<Override PartName=\"/a\" ContentType=\"application/vnd.ms-word.document.macroEnabled.main+xml\"/>",
       EsitoOffice::Attivo},
      {"attribute in lower case", "<Default Extension=\"xml\" contenttype=\"application/xml\"/>", EsitoOffice::Attivo},
      {"unknown attribute", "<Default Extension=\"xml\" Colore=\"rosso\" ContentType=\"application/xml\"/>",
       EsitoOffice::Pulito},
      {"entity-written type", "<Default Extension=\"h\" ContentType=\"text&#x2F;html\"/>", EsitoOffice::Attivo},
  };
  for (const auto& [what, inner, expected] : cases) {
    Documento document;
    document.content_types = types(inner);
    EXPECT_EQ(package_check(document), expected) << what;
  }
  Documento not_utf8;
  // The byte 0xFF cannot occur in UTF-8, so the part cannot be read as text and the verdict is
  // Illeggibile instead of Attivo.
  not_utf8.content_types = "<Types>\xff</Types>";
  EXPECT_EQ(package_check(not_utf8), EsitoOffice::Illeggibile);
}

TEST(CheckOfficePackage, UnreadPartsAreIllegible) {
  auto archive = Documento{}.build();
  auto names = test::entry_names(archive);
  auto parts = *read_package_parts(archive, names);
  auto missing = parts;
  // The names still list the relationship part whose content is dropped here. A listed part that
  // was not read must not pass as Pulito.
  missing.relationships.pop_back();
  EXPECT_EQ(check_office_package(names, missing), EsitoOffice::Illeggibile);
  auto renamed = names;
  // Only the names change from here on, while the parts stay as read. The entry is found in any
  // case, so the respelled name still gives Pulito, and removing it altogether gives Illeggibile.
  renamed.erase("[Content_Types].xml");
  renamed.insert("[content_types].XML");
  EXPECT_EQ(check_office_package(renamed, parts), EsitoOffice::Pulito);
  renamed.erase("[content_types].XML");
  EXPECT_EQ(check_office_package(renamed, parts), EsitoOffice::Illeggibile);
}

// Opens a field and gives its instruction, with no separator or end mark, so the check has to
// judge fields that are left open. The instruction is inserted as raw XML text, where plain quotes
// and backslashes need no escaping.
std::string run(const std::string& instruction) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instruction +
         "</w:instrText></w:r>";
}

TEST(CheckWordFields, FieldTargets) {
  // Instruction text is joined across runs, so "HYPER" and "LINK x" make one keyword, and a
  // keyword also counts inside a longer word such as "hyperlinks". A switch is not taken for a
  // keyword, nor its argument for the target: after \o "suggerimento" the https address still
  // decides. In a fldSimple the instruction comes from an attribute, with &quot; decoded. A
  // self-closed instrText holds no text, so the words after it are ordinary content.
  const std::vector<std::tuple<std::string, std::string, EsitoOffice>> cases = {
      {"bookmark link", run(" HYPERLINK \\l \"capitolo\" "), EsitoOffice::Pulito},
      {"web link", run(" HYPERLINK \"https://example.org\" "), EsitoOffice::Pulito},
      {"file link", run(" HYPERLINK \"file:///c:/x\" "), EsitoOffice::Attivo},
      {"web picture", run("INCLUDEPICTURE http://example.org/a.png \\d"), EsitoOffice::Pulito},
      {"drive path text", run("INCLUDETEXT \"c:\\notes.txt\""), EsitoOffice::Attivo},
      {"split keyword", run("HYPER") + run("LINK x"), EsitoOffice::Attivo},
      {"switch with tooltip", run("HYPERLINK \\o \"suggerimento\" \"https://example.org\""), EsitoOffice::Pulito},
      {"keyword in a word", run("guarda gli hyperlinks"), EsitoOffice::Attivo},
      {"empty target", run("HYPERLINK \"\""), EsitoOffice::Pulito},
      {"simple field", "<w:fldSimple w:instr=\"INCLUDETEXT &quot;c:\\a.txt&quot;\"/>", EsitoOffice::Attivo},
      {"simple web field", "<w:fldSimple w:instr='HYPERLINK \"https://a.it\"'/>", EsitoOffice::Pulito},
      {"empty instruction element", "<w:instrText/>HYPERLINK x", EsitoOffice::Pulito},
      {"chain of switches", run("HYPERLINK \\a \\b \\includetext \\c \"https://a.it\""), EsitoOffice::Pulito},
  };
  for (const auto& [what, inner, expected] : cases) {
    Documento document;
    document.document = word_body(inner);
    auto archive = document.build();
    EXPECT_EQ(check_word_fields(archive, test::entry_names(archive)), expected) << what;
  }
}

TEST(CheckWordFields, ExaminesTheMainWordPartsOnly) {
  // The same active field goes into each part below, so the verdict depends on the part's name
  // alone.
  const auto active = word_body(run("INCLUDETEXT \"c:\\x\""));
  // Headers and footers match with or without a number, but "header_a" does not. Backslashes and
  // capitals are folded, so "WORD\Footnotes.xml" is examined as well.
  const std::vector<std::pair<std::string, EsitoOffice>> cases = {
      {"word/header3.xml", EsitoOffice::Attivo},
      {"word/footer.xml", EsitoOffice::Attivo},
      {"WORD\\Footnotes.xml", EsitoOffice::Attivo},
      {"word/header_a.xml", EsitoOffice::Pulito},
      {"word/theme/theme1.xml", EsitoOffice::Pulito},
      {"word/settings.xml", EsitoOffice::Pulito},
  };
  for (const auto& [name, expected] : cases) {
    Documento document;
    document.extra.push_back(test::Voce{.name = name, .data = to_bytes(active)});
    auto archive = document.build();
    EXPECT_EQ(check_word_fields(archive, test::entry_names(archive)), expected) << name;
  }
  Documento not_utf8;
  // Replaces the whole main part, without word_body, by one byte that is not valid UTF-8.
  not_utf8.document = "\xff";
  auto archive = not_utf8.build();
  EXPECT_EQ(check_word_fields(archive, test::entry_names(archive)), EsitoOffice::Illeggibile);
  auto trailing = Documento{}.build();
  trailing.push_back(0);
  // One stray byte after the end makes the archive Illeggibile. The names come from an intact
  // build of the same document, so the damaged bytes are met by check_word_fields itself and not
  // by the helper that lists entries.
  EXPECT_EQ(check_word_fields(trailing, test::entry_names(Documento{}.build())), EsitoOffice::Illeggibile);
}

}  // namespace
}  // namespace qv::regole
