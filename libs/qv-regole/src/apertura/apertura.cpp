/*
 * Decides whether a file may be opened, needs a question first or is refused, and under which
 * extension. judge_file_opening takes the whole content: for a zip start it gathers entry names
 * with quick_directory_scan and, for an Office package, its parts with read_package_parts. It
 * passes them with the head to apply_opening_policy, which sends zip starts to package_verdict and
 * other files to verdict_by_type, built on sniff_file_type. A docx that would open then has its
 * fields checked as well.
 */
#include "qv/regole/apertura/apertura.hpp"

#include <algorithm>
#include <array>

#include "qv/crypto/cursor.hpp"
#include "qv/regole/apertura/tipi.hpp"
#include "qv/regole/office/office.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

// package_verdict refuses a package with one of these names even when its entries show no macros:
// a plain docx named x.docm gives Macro and "docm".
constexpr std::array<std::string_view, 10> kMacroExtensions = {"docm", "dotm", "xlsm", "xltm", "xlam",
                                                               "pptm", "potm", "ppsm", "ppam", "sldm"};
// In package_verdict the macro names here have no effect, because kMacroExtensions is tested
// first. classify_for_sending, which asks through is_office_extension, does take them as fitting.
constexpr std::array<std::string_view, 12> kOfficeExtensions = {"docx", "xlsx", "pptx", "docm", "xlsm", "pptm",
                                                                "dotx", "xltx", "potx", "dotm", "xltm", "potm"};
// A Noto whose extension is not listed is refused, as rtf and caf are. A type newly recognised by
// sniff_file_type stays closed until it is added here.
constexpr std::array<std::string_view, 20> kOpenableWhenRecognised = {
    "pdf", "jpg", "png", "gif", "mp4", "mov", "3gp", "m4a", "mp3", "wav",
    "aac", "txt", "webp", "heic", "avif", "flac", "aiff", "docx", "xlsx", "pptx",
};

// Shorter files cannot hold an end record after a local header.
constexpr std::size_t kShortestScannedZip = 22;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

bool begins_as_zip_entry(ByteView head) { return begins_with(head, {0x50, 0x4B, 0x03, 0x04}); }

Genere genere_of(GenereRilevato genere) {
  switch (genere) {
    case GenereRilevato::Video: return Genere::Video;
    case GenereRilevato::Audio: return Genere::Audio;
    case GenereRilevato::Pdf: return Genere::Pdf;
    case GenereRilevato::Immagine: return Genere::Immagine;
    case GenereRilevato::Documento: return Genere::Documento;
    case GenereRilevato::Testo:
    case GenereRilevato::Scheda: return Genere::Testo;
  }
  return Genere::Testo;
}

// PK here is a start other than a local header, such as the end record of an empty archive, since
// zip entries go to package_verdict.
std::string_view archive_extension(ByteView head) {
  if (begins_with(head, {0x1F, 0x8B})) return "gz";
  if (text_at(head, 0, "Rar!")) return "rar";
  if (begins_with(head, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) return "7z";
  if (text_at(head, 0, "PK")) return "zip";
  return "bin";
}

// A RIFF file that is neither WAVE nor WEBP also comes here and matches nothing, so an AVI is
// refused as "bin".
std::string_view unplayed_extension(ByteView head) {
  if (head.size() <= 3) return "bin";
  if (text_at(head, 0, "OggS")) return "ogg";
  if (begins_with(head, {0x1A, 0x45, 0xDF, 0xA3})) return "mkv";
  if (head.size() > 4 && text_at(head, 0, "#!AMR")) return "amr";
  if (text_at(head, 0, "caff")) return "caf";
  return "bin";
}

Rifiuta binary_verdict(ClasseFile c) {
  return c == ClasseFile::Programma ? Rifiuta{Motivo::Programma, "bin"} : Rifiuta{Motivo::Sconosciuto, "bin"};
}

// Compares what the extension claims with what the bytes are. PNG bytes named x.dat open, as that
// name claims nothing; named x.jpeg they open, both being images; named x.pdf they lead to a
// question, with "png" as the extension.
EsitoApertura known_type_verdict(const Noto& noto, ClasseFile c) {
  auto known = std::ranges::find(kOpenableWhenRecognised, noto.estensione);
  if (known == kOpenableWhenRecognised.end())
    return Rifiuta{noto.genere == GenereRilevato::Documento ? Motivo::Documento : Motivo::NonRiprodotto, noto.estensione};
  auto genere = genere_of(noto.genere);
  if (c == ClasseFile::Altro) return Apri{genere, *known};
  // expected_class_of answers Pdf for text, so text has to be settled before the comparison below.
  if (genere == Genere::Testo) return ChiediPrima{genere, *known};
  if (c == expected_class_of(noto.genere)) return Apri{genere, *known};
  return ChiediPrima{genere, *known};
}

EsitoApertura verdict_by_type(std::string_view extension, ByteView head, ClasseFile c) {
  struct Judge {
    std::string_view extension;
    ByteView head;
    ClasseFile c;
    EsitoApertura operator()(const Noto& noto) const { return known_type_verdict(noto, c); }
    EsitoApertura operator()(const PacchettoOffice&) const { return Rifiuta{Motivo::Sconosciuto, "bin"}; }
    EsitoApertura operator()(const Testo&) const {
      if (c == ClasseFile::Altro) return Apri{Genere::Testo, "txt"};
      return ChiediPrima{Genere::Testo, "txt"};
    }
    // An OLE container is refused under every name; the name picks the motive. The literals are
    // returned rather than `extension`, which views a string local to apply_opening_policy.
    EsitoApertura operator()(const DocumentoOle&) const {
      for (std::string_view legacy : {"doc", "xls", "ppt"})
        if (extension == legacy) return Rifiuta{Motivo::Macro, legacy};
      for (std::string_view open_xml : {"docx", "xlsx", "pptx"})
        if (extension == open_xml) return Rifiuta{Motivo::Documento, open_xml};
      return binary_verdict(c);
    }
    EsitoApertura operator()(const DaNonMostrare& risk) const {
      switch (risk.rischio) {
        case Rischio::Archivio: return Rifiuta{Motivo::Archivio, archive_extension(head)};
        case Rischio::Programma: return Rifiuta{Motivo::Programma, "bin"};
        case Rischio::NonRiprodotto: return Rifiuta{Motivo::NonRiprodotto, unplayed_extension(head)};
        case Rischio::Binario: break;
      }
      return binary_verdict(c);
    }
  };
  return std::visit(Judge{extension, head, c}, sniff_file_type(head));
}

EsitoApertura package_verdict(std::string_view extension, ClasseFile c, const std::optional<EntryNames>& voci,
                              const std::optional<PackageParts>& parti) {
  if (!voci) return Rifiuta{Motivo::Archivio, "zip"};
  auto kind = office_kind_of_names(*voci);
  if (!kind) return Rifiuta{Motivo::Archivio, "zip"};
  // Names are lower-cased first, so "word/vbaProject.bin" and "word/activeX/activeX1.xml" both
  // match.
  auto active_entry = std::ranges::any_of(*voci, [](const std::string& name) {
    auto lowered = lower_full(name);
    return lowered.ends_with("vbaproject.bin") || lowered.find("activex/") != std::string::npos;
  });
  if (active_entry || listed(kMacroExtensions, extension)) return Rifiuta{Motivo::Macro, macro_extension_of(*kind)};
  // read_package_parts gives nothing when, for example, its strict reading finds other names than
  // voci. Such a package is refused instead of being judged on names alone.
  if (!parti) return Rifiuta{Motivo::Macro, *kind};
  switch (check_office_package(*voci, *parti)) {
    case EsitoOffice::Attivo: return Rifiuta{Motivo::Macro, macro_extension_of(*kind)};
    case EsitoOffice::Illeggibile: return Rifiuta{Motivo::Macro, *kind};
    case EsitoOffice::Pulito: break;
  }
  if (is_office_extension(extension) || c == ClasseFile::Pdf || c == ClasseFile::Altro)
    return Apri{Genere::Documento, *kind};
  return ChiediPrima{Genere::Documento, *kind};
}

}  // namespace

// Indexed by the enumerator's value: the texts must keep the order of Genere, and a new enumerator
// without a text would index past the array.
std::string_view text_of(Genere genere) {
  constexpr std::array<std::string_view, 6> kTexts = {"video", "audio", "pdf", "immagine", "documento", "testo"};
  return kTexts[static_cast<std::size_t>(genere)];
}

// These seven texts are tied to the order of Motivo in the same way.
std::string_view text_of(Motivo motivo) {
  constexpr std::array<std::string_view, 7> kTexts = {"archivio",       "programma",   "macro", "documento",
                                                      "non_riprodotto", "sconosciuto", "vuoto"};
  return kTexts[static_cast<std::size_t>(motivo)];
}

std::string_view extension_of(const EsitoApertura& esito) {
  return std::visit([](const auto& variant) { return variant.estensione; }, esito);
}

std::string_view macro_extension_of(std::string_view kind) {
  if (kind == "docx") return "docm";
  if (kind == "xlsx") return "xlsm";
  return "pptm";
}

bool is_office_extension(std::string_view lowered_extension) { return listed(kOfficeExtensions, lowered_extension); }

// Reads names from the central directory without looking at local headers. Nothing means that the
// directory was not found, not accepted or broken; an empty set means that it was found but holds
// no entry to read.
std::optional<EntryNames> quick_directory_scan(ByteView contenuto) {
  auto tail_length = std::min(contenuto.size(), kZipTailWindow);
  auto tail = read_exact_at(contenuto, contenuto.size() - tail_length, tail_length);
  if (!tail || tail->size() < 22) return std::nullopt;
  std::optional<std::size_t> end;
  // Goes backwards, so the last signature wins. The test decrements before the body runs, hence
  // the + 1: a 22-byte tail starts at 1 and tries offset 0.
  for (std::size_t offset = tail->size() - 22 + 1; offset-- > 0;) {
    if (ByteReader(tail->subspan(offset)).u32_le() == 0x06054B50u) {
      end = offset;
      break;
    }
  }
  if (!end) return std::nullopt;
  // At least 22 bytes follow *end, so 12 remain after the skip and the 2 + 4 + 4 read here cannot
  // run out.
  ByteReader record(tail->subspan(*end + 10));
  auto count = *record.u16_le();
  auto size = *record.u32_le();
  auto offset = *record.u32_le();
  // Added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a size of 0x20 would wrap to 0x10 and
  // pass. All-ones values stand for zip64, which is not read.
  if (std::uint64_t{offset} + size > contenuto.size() || size < 1 || size > kMaxCentralDirectory ||
      size == 0xFFFFFFFF || offset == 0xFFFFFFFF || count == 0xFFFF)
    return std::nullopt;
  auto directory = read_exact_at(contenuto, offset, size);
  if (!directory) return std::nullopt;
  EntryNames names;
  if (directory->size() < 46 || count == 0) return names;
  std::size_t pos = 0;
  // The set counts distinct names, so after a repeated name the loop may run on to the directory's
  // end. pos is compared before the subtraction, which would wrap once a header's lengths lead
  // past the end.
  while (names.size() < count && pos <= directory->size() && directory->size() - pos >= 46) {
    ByteReader header(directory->subspan(pos));
    if (header.u32_le() != 0x02014B50u) return std::nullopt;
    // 4 + 24 bytes reach the three lengths at offset 28, and 12 more after them reach the name at
    // 46. The loop guarantees 46 bytes but not the name, so that take is checked.
    header.take(24);
    auto name_length = *header.u16_le();
    auto extra_length = *header.u16_le();
    auto comment_length = *header.u16_le();
    header.take(12);
    auto name = header.take(name_length);
    if (!name) return std::nullopt;
    names.insert(decode_utf8_lossy(*name));
    pos += 46 + std::size_t{name_length} + extra_length + comment_length;
  }
  return names;
}

EsitoApertura apply_opening_policy(std::string_view estensione, ByteView testa, const std::optional<EntryNames>& voci,
                                   const std::optional<PackageParts>& parti) {
  if (testa.empty()) return Rifiuta{Motivo::Vuoto, "bin"};
  auto extension = lower_full(estensione);
  auto c = extension_class(extension);
  if (!begins_as_zip_entry(testa)) return verdict_by_type(extension, testa, c);
  return package_verdict(extension, c, voci, parti);
}

EsitoApertura judge_file_opening(std::string_view estensione, ByteView contenuto) {
  std::optional<EntryNames> voci;
  std::optional<PackageParts> parti;
  if (contenuto.size() >= kShortestScannedZip && begins_as_zip_entry(contenuto)) {
    voci = quick_directory_scan(contenuto);
    if (voci && office_kind_of_names(*voci)) parti = read_package_parts(contenuto, *voci);
  }
  auto verdict = apply_opening_policy(estensione, contenuto.first(std::min(contenuto.size(), kOpeningHead)), voci, parti);
  // The field check needs the whole content, while the policy above saw the head alone, so it can
  // still turn an opened docx into a refused docm.
  const auto* opened = std::get_if<Apri>(&verdict);
  if (opened == nullptr || opened->estensione != "docx") return verdict;
  if (!voci || check_word_fields(contenuto, *voci) != EsitoOffice::Pulito) return Rifiuta{Motivo::Macro, "docm"};
  return verdict;
}

}  // namespace qv::regole
