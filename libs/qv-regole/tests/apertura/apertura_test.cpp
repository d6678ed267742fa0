/*
 * Checks the verdicts on opening a file against tables of claimed extension, content and expected
 * answer, one table for plain formats and one for office packages built in memory. The last tests
 * compare the quick directory scan with the strict reader and pin the texts and extensions that
 * verdicts turn into. Each table runs through a single loop, so a new case is one new row.
 */
#include <gtest/gtest.h>

#include "campioni.hpp"
#include "documenti_di_prova.hpp"
#include "qv/regole/apertura/apertura.hpp"

namespace qv::regole {
namespace {

using namespace std::literals;

using namespace test;

TEST(JudgeFileOpening, ByContentNotByName) {
  // The sv suffix keeps the length: a plain literal taken as a C string would end at the first
  // zero byte, after four of its eight.
  const Bytes caf = to_bytes("caff\0\x01\0\0"sv);
  const Bytes avi = riff("AVI LIST");
  // The content sets the kind and the extension in the verdict: kJpeg gives Immagine and jpg under
  // jpeg, exe or no extension, but exe has to ask first. The claimed extension decides more for
  // kOle, which gives Macro for doc, Documento for docx, Sconosciuto for pdf and Programma for
  // exe. The zip literal is split after \x04 because a hex escape would swallow the a to f that
  // follow.
  const std::vector<std::tuple<std::string, Bytes, EsitoApertura>> cases = {
      {"", {}, Rifiuta{Motivo::Vuoto, "bin"}},
      {"pdf", {}, Rifiuta{Motivo::Vuoto, "bin"}},
      {"jpeg", kJpeg, Apri{Genere::Immagine, "jpg"}},
      {"exe", kJpeg, ChiediPrima{Genere::Immagine, "jpg"}},
      {"", kJpeg, Apri{Genere::Immagine, "jpg"}},
      {"pdf", kPdf, Apri{Genere::Pdf, "pdf"}},
      {"docx", kPdf, ChiediPrima{Genere::Pdf, "pdf"}},
      {"rtf", kRtf, Rifiuta{Motivo::Documento, "rtf"}},
      {"", caf, Rifiuta{Motivo::NonRiprodotto, "caf"}},
      {"avi", avi, Rifiuta{Motivo::NonRiprodotto, "bin"}},
      {"ogg", to_bytes("OggS\0\x02"sv), Rifiuta{Motivo::NonRiprodotto, "ogg"}},
      {"mp4", iso_media("isom"), Apri{Genere::Video, "mp4"}},
      {"PNG", iso_media("isom"), ChiediPrima{Genere::Video, "mp4"}},
      {"txt", kText, Apri{Genere::Testo, "txt"}},
      {"js", kText, ChiediPrima{Genere::Testo, "txt"}},
      {"doc", kOle, Rifiuta{Motivo::Macro, "doc"}},
      {"docx", kOle, Rifiuta{Motivo::Documento, "docx"}},
      {"pdf", kOle, Rifiuta{Motivo::Sconosciuto, "bin"}},
      {"exe", kOle, Rifiuta{Motivo::Programma, "bin"}},
      {"exe", kExe, Rifiuta{Motivo::Programma, "bin"}},
      {"txt", kExe, Rifiuta{Motivo::Programma, "bin"}},
      {"gz", kGzip, Rifiuta{Motivo::Archivio, "gz"}},
      {"bat", to_bytes(std::string("\0\x01\x02", 3)), Rifiuta{Motivo::Programma, "bin"}},
      {"dat", to_bytes(std::string("\0\x01\x02", 3)), Rifiuta{Motivo::Sconosciuto, "bin"}},
      {"zip", to_bytes("PK\x03\x04" "abcdefghij"), Rifiuta{Motivo::Archivio, "zip"}},
      {"zip", to_bytes("PK\x03"), Rifiuta{Motivo::Sconosciuto, "bin"}},
  };
  for (const auto& [extension, content, expected] : cases)
    EXPECT_EQ(judge_file_opening(extension, content), expected) << extension << " " << testing::PrintToString(content);
}

TEST(JudgeFileOpening, OfficePackages) {
  const auto clean = Documento{}.build();
  auto with_macros = Documento{};
  with_macros.extra.push_back(Voce{.name = "word/vbaProject.bin", .data = to_bytes("x")});
  const auto spreadsheet = Archivio{.voci = {Voce{.name = "[Content_Types].xml", .data = to_bytes(kCleanContentTypes)},
                                             Voce{.name = "xl/workbook.xml", .data = to_bytes("<workbook/>")},
                                             Voce{.name = "xl/vbaProject.bin", .data = to_bytes("x")}}};
  // An instruction field or an external relationship is enough for Macro, with no macro project in
  // the package.
  Documento active_field;
  active_field.document = word_body("<w:instrText>INCLUDETEXT \"c:\\x\"</w:instrText>");
  Documento active_relationship;
  active_relationship.document_relationships =
      relationships("<Relationship Id=\"a\" Type=\"x/oleObject\" Target=\"file:///x\" TargetMode=\"External\"/>");
  // One byte after the end record breaks the rule that record and comment reach the archive's end,
  // so read_zip_directory refuses it; the expected verdict is Macro but keeps docx instead of
  // docm.
  auto trailing = clean;
  trailing.push_back(0);
  const auto not_office = Archivio{.voci = {Voce{.name = "a.txt", .data = to_bytes("ciao")}}}.build();

  // The same active field is refused as docx and only asked about as zip, so the verdict depends
  // on the claimed extension as well as on the bytes.
  const std::vector<std::tuple<std::string, std::string, Bytes, EsitoApertura>> cases = {
      {"clean", "docx", clean, Apri{Genere::Documento, "docx"}},
      {"clean as pdf", "pdf", clean, Apri{Genere::Documento, "docx"}},
      {"clean as zip", "zip", clean, ChiediPrima{Genere::Documento, "docx"}},
      {"clean as docm", "docm", clean, Rifiuta{Motivo::Macro, "docm"}},
      {"macro project", "docx", with_macros.build(), Rifiuta{Motivo::Macro, "docm"}},
      {"spreadsheet macros", "xlsx", spreadsheet.build(), Rifiuta{Motivo::Macro, "xlsm"}},
      {"active field", "docx", active_field.build(), Rifiuta{Motivo::Macro, "docm"}},
      {"active field as zip", "zip", active_field.build(), ChiediPrima{Genere::Documento, "docx"}},
      {"external object", "docx", active_relationship.build(), Rifiuta{Motivo::Macro, "docm"}},
      {"trailing byte", "docx", trailing, Rifiuta{Motivo::Macro, "docx"}},
      {"plain zip", "zip", not_office, Rifiuta{Motivo::Archivio, "zip"}},
  };
  for (const auto& [what, extension, content, expected] : cases)
    EXPECT_EQ(judge_file_opening(extension, content), expected) << what;
}

TEST(QuickDirectoryScan, NamesFromTheLastEndRecord) {
  Archivio twice{.voci = {Voce{.name = "a.txt", .data = to_bytes("1")}, Voce{.name = "a.txt", .data = to_bytes("2")}}};
  auto bytes = twice.build();
  // Two entries of one name fold into one in the set, while the strict reader refuses the archive.
  EXPECT_EQ(quick_directory_scan(bytes), (EntryNames{"a.txt"}));
  EXPECT_EQ(read_zip_directory(bytes).error(), ZipRefusal::DuplicateName);
  auto trailing = Documento{}.build();
  trailing.push_back(0);
  // The quick scan tolerates the trailing byte that the strict reader refuses.
  EXPECT_TRUE(quick_directory_scan(trailing));
  EXPECT_FALSE(quick_directory_scan(to_bytes("PK\x03\x04 no directory here at all")));
}

TEST(OpeningVerdict, Texts) {
  EXPECT_EQ(text_of(Genere::Immagine), "immagine");
  EXPECT_EQ(text_of(Motivo::NonRiprodotto), "non_riprodotto");
  EXPECT_EQ(extension_of(EsitoApertura{kSenzaContenuto}), "bin");
  EXPECT_EQ(macro_extension_of("xlsx"), "xlsm");
  // A kind that is not an office extension falls back to pptm.
  EXPECT_EQ(macro_extension_of("altro"), "pptm");
}

}  // namespace
}  // namespace qv::regole
