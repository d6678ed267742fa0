/*
 * Sorts a file to be sent by its extension and first bytes. classify_for_sending tells whether the
 * two agree, from the zip entry names when the caller has them and from sniff_file_type otherwise.
 * preview_class_for_sending packs a preview choice and a mismatch flag into two small numbers,
 * asking mime_type_of_file when no preview applies. mime_type_of_file also starts from
 * content_class and turns to the extension for containers, such as OLE and zip, whose first bytes
 * do not tell the format.
 */
#include "qv/regole/apertura/invio.hpp"

#include <algorithm>
#include <array>

#include "qv/regole/apertura/apertura.hpp"
#include "qv/regole/apertura/scheda.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/codifica.hpp"

namespace qv::regole {
namespace {

constexpr std::string_view kWord = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr std::string_view kExcel = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::string_view kPowerPoint = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
constexpr std::string_view kOdText = "application/vnd.oasis.opendocument.text";
constexpr std::string_view kOdSpreadsheet = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view kOdPresentation = "application/vnd.oasis.opendocument.presentation";
constexpr std::string_view kEpub = "application/epub+zip";

// A file without a preview whose type is listed here gets category 1 from
// preview_class_for_sending.
constexpr std::array<std::string_view, 11> kDocumentMimes = {
    "application/rtf", "application/msword", kEpub, "application/vnd.ms-excel", "application/vnd.ms-powerpoint",
    kOdText, kOdSpreadsheet, kOdPresentation, kWord, kExcel, kPowerPoint,
};

constexpr std::size_t kCalendarHead = 64;
constexpr std::string_view kCalendarStart = "begin:vcalendar";

TipoInvio agreement(bool agrees, GenereRilevato genere, std::string_view extension) {
  if (agrees) return Coerente{genere, extension};
  return Incoerente{genere, extension};
}

bool is_rtf(ByteView head) { return text_at(head, 0, "{\\rtf"); }

// Decodes at most 64 bytes. In UTF-16 the first two are passed over as the byte order mark, which
// leaves 31 units: 15 for kCalendarStart and 16 for white space before it.
std::string calendar_text(ByteView head, TextEncodingGuess encoding) {
  auto prefix = head.first(std::min(head.size(), kCalendarHead));
  switch (encoding) {
    case TextEncodingGuess::Utf16Le:
    case TextEncodingGuess::Utf16Be: {
      auto units = prefix.size() >= 2 ? prefix.subspan(2) : prefix;
      return decode_utf16_lossy(units, encoding == TextEncodingGuess::Utf16Be);
    }
    case TextEncodingGuess::Windows1252: return decode_windows_1252(prefix);
    default: return decode_utf8_lossy(prefix);
  }
}

// `expected` must be lower case, since the lowered character is compared with it directly. Either
// mapping may match: 'B' meets 'b' through lower_full.
bool matches_ignoring_case(char32_t c, char expected) {
  if (c == static_cast<char32_t>(expected)) return true;
  std::string one;
  append_utf8(one, c);
  auto expected_text = std::string(1, expected);
  return lower_full(one) == expected_text || upper_full(one) == upper_full(expected_text);
}

// Passes over byte order marks, then white space, then compares. A mark after the first other
// character is no longer skipped and makes the match fail, as does text that ends inside the
// keyword.
bool is_calendar(ByteView head, TextEncodingGuess encoding) {
  auto text = calendar_text(head, encoding);
  std::size_t pos = 0;
  for (bool leading_mark = true; pos < text.size();) {
    std::size_t next = pos;
    char32_t c = next_code_point(text, next);
    bool skip = leading_mark && c == 0xFEFF;
    if (!skip) {
      leading_mark = false;
      skip = (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || (is_white_space(c) && c != 0x85);
    }
    if (!skip) break;
    pos = next;
  }
  for (char expected : kCalendarStart) {
    if (pos >= text.size() || !matches_ignoring_case(next_code_point(text, pos), expected)) return false;
  }
  return true;
}

// Expects a head that content_class called Media. That is why a RIFF file other than WAVE can be
// taken as AVI here, and why whatever is left at the end, an ID3 tag or an MPEG frame start, is
// audio/mpeg.
std::optional<std::string_view> media_mime(ByteView head) {
  if (text_at(head, 4, "ftyp")) {
    // The brand ends at byte 12; a shorter head cannot show it and gets the general answer.
    if (head.size() < 12) return "video/mp4";
    if (text_at(head, 8, "M4A ") || text_at(head, 8, "M4B ") || text_at(head, 8, "M4P ")) return "audio/mp4";
    if (text_at(head, 8, "qt  ")) return "video/quicktime";
    if (text_at(head, 8, "3g")) return "video/3gpp";
    return "video/mp4";
  }
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] == 0xF0 || head[1] == 0xF1 || head[1] == 0xF8 || head[1] == 0xF9))
    return "audio/aac";
  if (text_at(head, 0, "#!AMR-WB\n")) return "audio/amr-wb";
  if (text_at(head, 0, "#!AMR\n")) return "audio/amr";
  if (text_at(head, 0, "RIFF")) return text_at(head, 8, "WAVE") ? "audio/x-wav" : "video/x-msvideo";
  if (text_at(head, 0, "OggS")) return "audio/ogg";
  if (text_at(head, 0, "fLaC")) return "audio/flac";
  if (begins_with(head, {0x1A, 0x45, 0xDF, 0xA3})) {
    auto after_first = as_text(head.subspan(1));
    return after_first.find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
  }
  return "audio/mpeg";
}

std::optional<std::string_view> other_mime(std::string_view extension, ByteView head) {
  // RTF is itself readable text and would end as text/plain if the encoding were looked at first.
  if (is_rtf(head)) return "application/rtf";
  auto encoding = sniff_text_encoding(head);
  if (encoding == TextEncodingGuess::NotText) return std::nullopt;
  if (is_vcard(head)) return "text/x-vcard";
  if (is_calendar(head, encoding)) return "text/calendar";
  // Nothing in the bytes marks a csv, so the lower-cased extension decides, after the formats with
  // a known first line.
  if (extension == "csv") return "text/csv";
  return "text/plain";
}

}  // namespace

// With names, a zip start is judged by its entries. Without them sniff_file_type has the head
// alone, and the extension must then name the Office kind exactly: a package named x.dotx agrees
// with names and counts as an archive without.
TipoInvio classify_for_sending(std::string_view extension, ByteView head, const std::optional<EntryNames>& names) {
  if (head.empty()) return NonMostrabile{kFileVuoto};
  auto lowered = lower_full(extension);
  auto c = extension_class(lowered);
  if (names && begins_with(head, {0x50, 0x4B, 0x03, 0x04})) {
    auto kind = office_kind_of_names(*names);
    if (!kind) return NonMostrabile{static_cast<std::uint8_t>(Rischio::Archivio)};
    return agreement(is_office_extension(lowered) || c == ClasseFile::Pdf || c == ClasseFile::Altro,
                     GenereRilevato::Documento, *kind);
  }
  struct Judge {
    std::string_view extension;
    ByteView head;
    ClasseFile c;
    TipoInvio operator()(const PacchettoOffice&) const {
      for (std::string_view kind : {"docx", "xlsx", "pptx"})
        if (extension == kind) return Coerente{GenereRilevato::Documento, kind};
      return NonMostrabile{static_cast<std::uint8_t>(Rischio::Archivio)};
    }
    TipoInvio operator()(const DocumentoOle&) const {
      for (std::string_view kind : {"doc", "xls", "ppt"})
        if (extension == kind) return Coerente{GenereRilevato::Documento, kind};
      return NonMostrabile{static_cast<std::uint8_t>(Rischio::Binario)};
    }
    TipoInvio operator()(const Testo&) const {
      // txt, csv and vcf belong to no class and come out as Altro, so they agree with text; text
      // named x.jpg does not.
      bool agrees = c == ClasseFile::Altro;
      if (is_vcard(head)) return agreement(agrees, GenereRilevato::Scheda, "vcf");
      return agreement(agrees, GenereRilevato::Testo, extension == "csv" ? "csv" : "txt");
    }
    TipoInvio operator()(const DaNonMostrare& risk) const { return NonMostrabile{static_cast<std::uint8_t>(risk.rischio)}; }
    TipoInvio operator()(const Noto& noto) const {
      if (c == ClasseFile::Altro) return Coerente{noto.genere, noto.estensione};
      if (noto.genere == GenereRilevato::Testo || noto.genere == GenereRilevato::Scheda)
        return Incoerente{noto.genere, noto.estensione};
      // Documento shares the class of Pdf, so RTF bytes agree with the name x.pdf and disagree
      // with x.jpg.
      return agreement(c == expected_class_of(noto.genere), noto.genere, noto.estensione);
    }
  };
  return std::visit(Judge{lowered, head, c}, sniff_file_type(head));
}

// The first number is 0 or 1 without a preview and 2 or 3 with one, the odd values marking a
// mismatch. The second is the category. PNG bytes named x.mp3 give 3 and the image class; a docx
// under its own name gives 0 and 1.
AnteprimaInvio preview_class_for_sending(std::string_view extension, ByteView head) {
  constexpr std::uint8_t kCategoryText = 3;
  if (head.empty()) return {0, kFileVuoto};
  auto b = content_class(head);
  std::optional<std::uint8_t> preview;
  if (b == ClasseFile::Immagine || b == ClasseFile::Media || b == ClasseFile::Pdf) {
    preview = static_cast<std::uint8_t>(b);
  } else if (b != ClasseFile::Archivio && b != ClasseFile::Programma && !is_rtf(head) &&
             sniff_text_encoding(head) != TextEncodingGuess::NotText) {
    preview = kCategoryText;
  }
  auto d = extension_class(extension);
  // Content of no known class contradicts the extension only when it reads as text. Text named
  // x.jpg is a mismatch, while unknown bytes named x.jpg are not.
  bool mismatch = d != ClasseFile::Altro && (b == ClasseFile::Altro ? preview == kCategoryText : d != b);
  auto m = static_cast<std::uint8_t>(mismatch);
  if (preview) return {static_cast<std::uint8_t>(2 + m), *preview};
  auto mime = mime_type_of_file(extension, head);
  // Comes before the archive test, because a docx is an Archivio by content and would otherwise
  // get category 0.
  if (mime && std::ranges::find(kDocumentMimes, *mime) != kDocumentMimes.end()) return {m, 1};
  if (b == ClasseFile::Programma) return {m, 2};
  if (b == ClasseFile::Archivio) return {m, 0};
  return {m, 3};
}

// Gives nothing for application packages by name, whatever they hold, for programs and for bytes
// that are not recognised.
std::optional<std::string_view> mime_type_of_file(std::string_view extension, ByteView head) {
  auto lowered = lower_full(extension);
  for (std::string_view package : {"apk", "aab", "apks", "apkm", "xapk"})
    if (lowered == package) return std::nullopt;
  // content_class has no case for this signature, so it is handled before the switch, and the
  // extension alone tells the formats apart.
  if (begins_with(head, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    if (lowered == "docx") return kWord;
    if (lowered == "xlsx") return kExcel;
    if (lowered == "pptx") return kPowerPoint;
    if (lowered == "doc") return "application/msword";
    if (lowered == "xls") return "application/vnd.ms-excel";
    if (lowered == "ppt") return "application/vnd.ms-powerpoint";
    return std::nullopt;
  }
  switch (content_class(head)) {
    case ClasseFile::Immagine: {
      if (begins_with(head, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
      if (begins_with(head, {0x89, 0x50, 0x4E, 0x47})) return "image/png";
      if (text_at(head, 0, "GIF8")) return "image/gif";
      // Within this class a RIFF start can only be WEBP, and what remains below is an ISO file
      // with an image brand.
      if (text_at(head, 0, "RIFF")) return "image/webp";
      auto brand = iso_brand(head);
      return brand == "avif" || brand == "avis" ? "image/avif" : "image/heic";
    }
    case ClasseFile::Media: return media_mime(head);
    case ClasseFile::Pdf: return "application/pdf";
    case ClasseFile::Archivio:
      // The start of a zip does not tell its format, so x.odt is believed and an unlisted name
      // falls back to plain zip.
      if (text_at(head, 0, "PK")) return package_mime_by_extension(lowered).value_or("application/zip");
      if (begins_with(head, {0x1F, 0x8B})) return "application/gzip";
      if (text_at(head, 0, "Rar!")) return "application/vnd.rar";
      return "application/x-7z-compressed";
    case ClasseFile::Altro: return other_mime(lowered, head);
    case ClasseFile::Programma: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> package_mime_by_extension(std::string_view extension) {
  auto lowered = lower_full(extension);
  if (lowered == "odt") return kOdText;
  if (lowered == "ods") return kOdSpreadsheet;
  if (lowered == "odp") return kOdPresentation;
  if (lowered == "docx") return kWord;
  if (lowered == "xlsx") return kExcel;
  if (lowered == "pptx") return kPowerPoint;
  if (lowered == "epub") return kEpub;
  return std::nullopt;
}

}  // namespace qv::regole
