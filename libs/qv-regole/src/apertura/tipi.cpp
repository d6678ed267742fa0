/*
 * Tells file types from extensions and from first bytes. extension_class and content_class map
 * both to the same coarse ClasseFile, so that callers can compare them. sniff_file_type gives the
 * finer answer, with the extension to use or the reason not to show the file; it tests signatures
 * first, asks content_class about archives and programs, and leaves the text test for last.
 */
#include "qv/regole/apertura/tipi.hpp"

#include <algorithm>
#include <array>

#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/codifica.hpp"

namespace qv::regole {
namespace {

constexpr std::array<std::string_view, 9> kImageExtensions = {"jpg", "png", "gif", "bmp", "jpeg",
                                                              "webp", "heic", "heif", "avif"};
constexpr std::array<std::string_view, 17> kMediaExtensions = {"mp4", "m4v", "mov", "3gp", "mkv", "avi",
                                                               "mp3", "m4a", "aac", "ogg", "oga", "wav",
                                                               "amr", "awb", "webm", "opus", "flac"};
// The Office and OpenDocument names stand here because those formats are zip files, which
// content_class reports as Archivio too.
constexpr std::array<std::string_view, 18> kArchiveExtensions = {"gz",  "7z",  "zip",  "apk",  "aab",  "jar",
                                                                 "tgz", "rar", "odt",  "ods",  "iso",  "vhd",
                                                                 "apks", "docx", "xlsx", "pptx", "epub", "vhdx"};
constexpr std::array<std::string_view, 28> kProgramExtensions = {
    "so",  "js",  "dex", "exe", "dll", "elf", "msi", "app", "lnk",  "url",    "hta",     "jse",      "vbs",
    "vbe", "wsf", "ps1", "bat", "cmd", "scr", "cpl", "reg", "chm",  "msix",   "appx",    "webloc",   "command",
    "shortcut", "appinstaller",
};

// Read by content_class. sniff_file_type uses kHeifBrands and tests the avif brands itself, so a
// new brand has to be considered in both places.
constexpr std::array<std::string_view, 8> kImageBrandsOfContent = {"heic", "heix", "heif", "hevc",
                                                                    "mif1", "msf1", "avif", "avis"};
constexpr std::array<std::string_view, 9> kHeifBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                         "hevx", "heif", "mif1", "msf1"};

constexpr std::array<std::uint8_t, 20> kShortcutHeader = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                                                          0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

bool first_of(ByteView head, std::uint8_t first, std::initializer_list<std::uint8_t> seconds) {
  return head.size() >= 2 && head[0] == first && std::ranges::find(seconds, head[1]) != seconds.end();
}

}  // namespace

// Includes the zero width space U+200B but no line breaks, so callers split text into lines before
// they trim with it.
bool is_blank(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool begins_with(ByteView head, ByteView magic) {
  return head.size() >= magic.size() && std::ranges::equal(head.first(magic.size()), magic);
}

// False when the head ends before the text would, so callers can test any small offset without
// checking the length.
bool text_at(ByteView head, std::size_t offset, std::string_view text) {
  return head.size() >= offset + text.size() && as_text(head.subspan(offset, text.size())) == text;
}

// Altro means that the extension makes no claim: txt and rtf end here, and so does an unknown one.
ClasseFile extension_class(std::string_view extension) {
  auto lowered = lower_full(extension);
  if (listed(kImageExtensions, lowered)) return ClasseFile::Immagine;
  if (listed(kMediaExtensions, lowered)) return ClasseFile::Media;
  if (lowered == "pdf") return ClasseFile::Pdf;
  if (listed(kArchiveExtensions, lowered)) return ClasseFile::Archivio;
  if (listed(kProgramExtensions, lowered)) return ClasseFile::Programma;
  return ClasseFile::Altro;
}

// Documento falls under Pdf by the default. So would Testo and Scheda, which have no class of
// their own; callers settle them before asking.
ClasseFile expected_class_of(GenereRilevato genere) {
  switch (genere) {
    case GenereRilevato::Video:
    case GenereRilevato::Audio: return ClasseFile::Media;
    case GenereRilevato::Immagine: return ClasseFile::Immagine;
    default: return ClasseFile::Pdf;
  }
}

// Bytes 8 to 11, lower-cased and without padding, so "M4A " is compared as "m4a" and "qt  " as
// "qt". A head under 12 bytes yields no brand.
std::string iso_brand(ByteView head) {
  if (head.size() < 12) return {};
  return std::string(trim_where(lower_full(decode_utf8_lossy(head.subspan(8, 4))), is_blank));
}

// Needs two bytes at least. The first match wins; a start that none of the tests knows, text
// included, is Altro.
ClasseFile content_class(ByteView head) {
  const auto length = head.size();
  if (length <= 1) return ClasseFile::Altro;
  if (begins_with(head, {0xFF, 0xD8, 0xFF}) || begins_with(head, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
    return ClasseFile::Immagine;
  if (length >= 4) {
    if (text_at(head, 0, "GIF8")) return ClasseFile::Immagine;
    // A RIFF file of another form passes on through the later tests and ends as Altro.
    if (length >= 12 && text_at(head, 0, "RIFF")) {
      if (text_at(head, 8, "AVI ") || text_at(head, 8, "WAVE")) return ClasseFile::Media;
      if (text_at(head, 8, "WEBP")) return ClasseFile::Immagine;
    }
    // An unknown or unreadable brand counts as Media, so a new image brand is treated as video
    // until it is listed.
    if (text_at(head, 4, "ftyp"))
      return listed(kImageBrandsOfContent, iso_brand(head)) ? ClasseFile::Immagine : ClasseFile::Media;
    if (text_at(head, 0, "%PDF")) return ClasseFile::Pdf;
    if (text_at(head, 0, "OggS") || text_at(head, 0, "fLaC")) return ClasseFile::Media;
  }
  if (text_at(head, 0, "ID3")) return ClasseFile::Media;
  if (first_of(head, 0xFF, {0xE2, 0xE3, 0xF0, 0xF1, 0xF2, 0xF3, 0xF8, 0xF9, 0xFA, 0xFB})) return ClasseFile::Media;
  if (length >= 4) {
    if (text_at(head, 0, "#!AMR\n") || text_at(head, 0, "#!AMR-WB\n")) return ClasseFile::Media;
    if (begins_with(head, {0x1A, 0x45, 0xDF, 0xA3})) return ClasseFile::Media;
    if (begins_with(head, {0x50, 0x4B, 0x03, 0x04}) || begins_with(head, {0x50, 0x4B, 0x05, 0x06}) ||
        text_at(head, 0, "Rar!"))
      return ClasseFile::Archivio;
  }
  if (begins_with(head, {0x1F, 0x8B}) || begins_with(head, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}))
    return ClasseFile::Archivio;
  if (length >= 4 && (begins_with(head, {0x7F, 0x45, 0x4C, 0x46}) || text_at(head, 0, "dex\n")))
    return ClasseFile::Programma;
  if (text_at(head, 0, "MZ")) return ClasseFile::Programma;
  if (begins_with(head, kShortcutHeader)) return ClasseFile::Programma;
  // The signatures below take head.first(4), which needs four bytes.
  if (length <= 3) return ClasseFile::Altro;
  for (auto magic : {std::array<std::uint8_t, 4>{0xFE, 0xED, 0xFA, 0xCE}, {0xCE, 0xFA, 0xED, 0xFE},
                     {0xFE, 0xED, 0xFA, 0xCF}, {0xCF, 0xFA, 0xED, 0xFE}, {0xCA, 0xFE, 0xBA, 0xBE}})
    if (std::ranges::equal(head.first(4), magic)) return ClasseFile::Programma;
  return ClasseFile::Altro;
}

// The order matters: RTF and AMR starts are readable characters and would become Testo if the text
// test came earlier.
TipoRilevato sniff_file_type(ByteView head) {
  const auto length = head.size();
  if (begins_with(head, {0xFF, 0xD8, 0xFF})) return Noto{GenereRilevato::Immagine, "jpg"};
  if (begins_with(head, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return Noto{GenereRilevato::Immagine, "png"};
  if (length >= 4) {
    if (text_at(head, 0, "GIF8")) return Noto{GenereRilevato::Immagine, "gif"};
    // Unlike content_class, a RIFF file that is neither WAVE nor WEBP ends here, as not played.
    if (text_at(head, 0, "RIFF")) {
      if (text_at(head, 8, "WAVE")) return Noto{GenereRilevato::Audio, "wav"};
      if (text_at(head, 8, "WEBP")) return Noto{GenereRilevato::Immagine, "webp"};
      return DaNonMostrare{Rischio::NonRiprodotto};
    }
    if (text_at(head, 4, "ftyp")) {
      // The general answer is mp4, so the brands with another extension have to be tested before
      // it.
      auto brand = iso_brand(head);
      if (listed(kHeifBrands, brand)) return Noto{GenereRilevato::Immagine, "heic"};
      if (brand == "avif" || brand == "avis") return Noto{GenereRilevato::Immagine, "avif"};
      if (brand == "3gp4" || brand == "3gp5" || brand == "3gp6" || brand == "3g2a") return Noto{GenereRilevato::Video, "3gp"};
      if (brand == "m4a" || brand == "m4b" || brand == "m4p") return Noto{GenereRilevato::Audio, "m4a"};
      if (brand == "qt") return Noto{GenereRilevato::Video, "mov"};
      return Noto{GenereRilevato::Video, "mp4"};
    }
    if (text_at(head, 0, "%PDF")) return Noto{GenereRilevato::Pdf, "pdf"};
    if (text_at(head, 0, "{\\rtf")) return Noto{GenereRilevato::Documento, "rtf"};
  }
  if (text_at(head, 0, "ID3")) return Noto{GenereRilevato::Audio, "mp3"};
  // Together with the aac line below this covers the same second bytes as content_class, split by
  // format: FF FB is mp3 and FF F1 is aac.
  if (first_of(head, 0xFF, {0xE2, 0xE3, 0xF2, 0xF3, 0xFA, 0xFB})) return Noto{GenereRilevato::Audio, "mp3"};
  if (first_of(head, 0xFF, {0xF0, 0xF1, 0xF8, 0xF9})) return Noto{GenereRilevato::Audio, "aac"};
  if (text_at(head, 0, "#!AMR")) return DaNonMostrare{Rischio::NonRiprodotto};
  if (length >= 4) {
    if (text_at(head, 0, "fLaC")) return Noto{GenereRilevato::Audio, "flac"};
    if (text_at(head, 0, "FORM") && (text_at(head, 8, "AIFF") || text_at(head, 8, "AIFC")))
      return Noto{GenereRilevato::Audio, "aiff"};
    if (text_at(head, 0, "caff")) return Noto{GenereRilevato::Audio, "caf"};
    if (text_at(head, 0, "OggS") || begins_with(head, {0x1A, 0x45, 0xDF, 0xA3})) return DaNonMostrare{Rischio::NonRiprodotto};
    // In a zip local header the name starts at byte 30, so a package is recognised here only when
    // the content-types part is its first entry. Others count as archives unless the caller reads
    // the directory.
    if (begins_with(head, {0x50, 0x4B, 0x03, 0x04}))
      return text_at(head, 30, "[Content_Types].xml") ? TipoRilevato{PacchettoOffice{}} : DaNonMostrare{Rischio::Archivio};
    if (begins_with(head, {0x50, 0x4B, 0x05, 0x06})) return DaNonMostrare{Rischio::Archivio};
  }
  // content_class answers Altro for this start, so it has to be caught before the text test.
  if (begins_with(head, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return DocumentoOle{};
  // Adds the archives and programs not tested above, such as gzip and 7z; the other classes go on
  // to the text test.
  switch (content_class(head)) {
    case ClasseFile::Archivio: return DaNonMostrare{Rischio::Archivio};
    case ClasseFile::Programma: return DaNonMostrare{Rischio::Programma};
    default: break;
  }
  if (sniff_text_encoding(head) == TextEncodingGuess::NotText) return DaNonMostrare{Rischio::Binario};
  return Testo{};
}

}  // namespace qv::regole
