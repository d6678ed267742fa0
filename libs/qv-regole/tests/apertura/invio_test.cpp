#include <gtest/gtest.h>

#include "campioni.hpp"
#include "costruttore_zip.hpp"
#include "qv/regole/apertura/invio.hpp"

namespace qv::regole {
namespace {

using namespace std::literals;

using namespace test;
using enum GenereRilevato;

const Bytes kVcard = to_bytes("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEND:VCARD\r\n");
const Bytes kCalendar = to_bytes("\r\n bEgIn:VCalendar\r\nVERSION:2.0\r\n");
const Bytes kOdt = Archivio{.voci = {Voce{.name = "mimetype", .data = to_bytes("application/vnd.oasis.opendocument.text")}}}.build();

TEST(ClassifyForSending, RecognisedAndAgreeing) {
  const std::vector<std::tuple<std::string, Bytes, TipoInvio>> cases = {
      {"png", {}, NonMostrabile{kFileVuoto}},
      {"png", kPng, Coerente{Immagine, "png"}},
      {"jpg", kPng, Coerente{Immagine, "png"}},
      {"pdf", kPng, Incoerente{Immagine, "png"}},
      {"", kText, Coerente{Testo, "txt"}},
      {"csv", kText, Coerente{Testo, "csv"}},
      {"js", kText, Incoerente{Testo, "txt"}},
      {"", kVcard, Coerente{Scheda, "vcf"}},
      {"doc", kOle, Coerente{Documento, "doc"}},
      {"docx", kOle, NonMostrabile{3}},
      {"exe", kExe, NonMostrabile{1}},
      {"odt", kOdt, NonMostrabile{0}},
      {"", kRtf, Coerente{Documento, "rtf"}},
      {"mp3", to_bytes("caff\0\x01"sv), Coerente{Audio, "caf"}},
      {"Mp4", iso_media("isom"), Coerente{Video, "mp4"}},
  };
  for (const auto& [extension, head, expected] : cases)
    EXPECT_EQ(classify_for_sending(extension, head, std::nullopt), expected) << extension << " " << testing::PrintToString(head);

  EntryNames office{"[Content_Types].xml", "word/document.xml"};
  const auto package = Archivio{.voci = {Voce{.name = "[Content_Types].xml", .data = to_bytes("x")}}}.build();
  EXPECT_EQ(classify_for_sending("docx", package, office), (TipoInvio{Coerente{Documento, "docx"}}));
  EXPECT_EQ(classify_for_sending("png", package, office), (TipoInvio{Incoerente{Documento, "docx"}}));
  EXPECT_EQ(classify_for_sending("zip", package, EntryNames{"a.txt"}), (TipoInvio{NonMostrabile{0}}));
  EXPECT_EQ(classify_for_sending("docx", package, std::nullopt), (TipoInvio{Coerente{Documento, "docx"}}));
  EXPECT_EQ(classify_for_sending("zip", package, std::nullopt), (TipoInvio{NonMostrabile{0}}));
}

TEST(PreviewClassForSending, TagAndCategory) {
  const std::vector<std::tuple<std::string, Bytes, AnteprimaInvio>> cases = {
      {"png", {}, {0, 4}},
      {"png", kPng, {2, 0}},
      {"jpg", kPng, {2, 0}},
      {"pdf", kPng, {3, 0}},
      {"", kText, {2, 3}},
      {"csv", kText, {2, 3}},
      {"js", kText, {3, 3}},
      {"exe", kExe, {0, 2}},
      {"pdf", kExe, {1, 2}},
      {"txt", kExe, {0, 2}},
      {"odt", kOdt, {0, 1}},
      {"zip", kOdt, {0, 0}},
      {"", kRtf, {0, 1}},
      {"rtf", kRtf, {0, 1}},
      {"dat", to_bytes(std::string("\0\x01\x02\x03", 4)), {0, 3}},
  };
  for (const auto& [extension, head, expected] : cases)
    EXPECT_EQ(preview_class_for_sending(extension, head), expected) << extension << " " << testing::PrintToString(head);
}

TEST(MimeTypeOfFile, Table) {
  const std::vector<std::tuple<std::string, Bytes, std::optional<std::string_view>>> cases = {
      {"png", kPng, "image/png"},
      {"apk", kPng, std::nullopt},
      {"XAPK", kOdt, std::nullopt},
      {"doc", kOle, "application/msword"},
      {"docx", kOle, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"msg", kOle, std::nullopt},
      {"odt", kOdt, "application/vnd.oasis.opendocument.text"},
      {"zip", kOdt, "application/zip"},
      {"epub", kOdt, "application/epub+zip"},
      {"", kVcard, "text/x-vcard"},
      {"ics", kCalendar, "text/calendar"},
      {"csv", kText, "text/csv"},
      {"", kText, "text/plain"},
      {"", kRtf, "application/rtf"},
      {"", kExe, std::nullopt},
      {"", to_bytes(std::string("\x01\x02\x03\x04\x05", 5)), std::nullopt},
      {"", iso_media("M4A "), "audio/mp4"},
      {"", iso_media("m4a "), "video/mp4"},
      {"", iso_media("qt  "), "video/quicktime"},
      {"", iso_media("3gp4"), "video/3gpp"},
      {"", iso_media("avis"), "image/avif"},
      {"", iso_media("mif1"), "image/heic"},
      {"", bytes_of({0, 0, 0, 8}, "ftyp"), "video/mp4"},
      {"", bytes_of({0xFF, 0xF9}), "audio/aac"},
      {"", bytes_of({0xFF, 0xFB}), "audio/mpeg"},
      {"", to_bytes("#!AMR-WB\n"), "audio/amr-wb"},
      {"", to_bytes("#!AMR\n"), "audio/amr"},
      {"", riff("WAVEfmt "), "audio/x-wav"},
      {"", riff("AVI LIST"), "video/x-msvideo"},
      {"", riff("WEBPVP8 "), "image/webp"},
      {"", to_bytes("OggS\0\x02"sv), "audio/ogg"},
      {"", bytes_of({0x1A, 0x45, 0xDF, 0xA3, 0x42, 0x82, 0x84}, "webm"), "video/webm"},
      {"", bytes_of({0x1A, 0x45, 0xDF, 0xA3, 0x42, 0x82, 0x88}, "matroska"), "video/x-matroska"},
      {"", kGzip, "application/gzip"},
      {"", to_bytes("Rar!\x1a\x07"), "application/vnd.rar"},
      {"", bytes_of({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}), "application/x-7z-compressed"},
      {"", kPdf, "application/pdf"},
  };
  for (const auto& [extension, head, expected] : cases)
    EXPECT_EQ(mime_type_of_file(extension, head), expected) << extension << " " << testing::PrintToString(head);
  EXPECT_EQ(package_mime_by_extension("ODP"), "application/vnd.oasis.opendocument.presentation");
  EXPECT_EQ(package_mime_by_extension("zip"), std::nullopt);
}

}  // namespace
}  // namespace qv::regole
