#pragma once
// Whether a received file opens at once, opens after the user confirms, or does not open;
// and the extension it is saved under, which always states what its content was found to be.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/regole/zip/zip.hpp"

namespace qv::regole {

inline constexpr std::size_t kOpeningHead = 4096;

enum class Genere : std::uint8_t { Video, Audio, Pdf, Immagine, Documento, Testo };
enum class Motivo : std::uint8_t { Archivio, Programma, Macro, Documento, NonRiprodotto, Sconosciuto, Vuoto };

// The variants of EsitoApertura, in tag order. The extension is one of the program's fixed
// texts, never a piece of the received name.
struct Apri {
  Genere genere;
  std::string_view estensione;
  bool operator==(const Apri&) const = default;
};
struct ChiediPrima {
  Genere genere;
  std::string_view estensione;
  bool operator==(const ChiediPrima&) const = default;
};
struct Rifiuta {
  Motivo motivo;
  std::string_view estensione;
  bool operator==(const Rifiuta&) const = default;
};
using EsitoApertura = std::variant<Apri, ChiediPrima, Rifiuta>;

// For a file whose content cannot be had.
inline constexpr Rifiuta kSenzaContenuto{Motivo::Sconosciuto, "bin"};

std::string_view text_of(Genere genere);
std::string_view text_of(Motivo motivo);
std::string_view extension_of(const EsitoApertura& esito);

// `estensione`: the received name after its last ".", empty without one; `contenuto`: the
// whole file.
EsitoApertura judge_file_opening(std::string_view estensione, ByteView contenuto);
// `testa`: at most the first 4,096 bytes; `voci` and `parti` as the quick scan and the
// strict reading gave them.
EsitoApertura apply_opening_policy(std::string_view estensione, ByteView testa, const std::optional<EntryNames>& voci,
                                   const std::optional<PackageParts>& parti);
std::string_view macro_extension_of(std::string_view kind);

// The entry names of a zip's central directory, read leniently from the end record nearest
// the end; nothing when no directory can be found.
std::optional<EntryNames> quick_directory_scan(ByteView contenuto);
// Whether an extension is one of the twelve Office extensions.
bool is_office_extension(std::string_view lowered_extension);

}  // namespace qv::regole
