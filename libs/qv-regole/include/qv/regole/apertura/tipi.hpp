#pragma once
// What a file is, from its extension and from its first bytes; never from its name alone.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "qv/crypto/bytes.hpp"

namespace qv::regole {

enum class ClasseFile : std::uint8_t { Immagine, Media, Pdf, Archivio, Programma, Altro };
enum class GenereRilevato : std::uint8_t { Video, Audio, Pdf, Immagine, Documento, Testo, Scheda };
enum class Rischio : std::uint8_t { Archivio, Programma, NonRiprodotto, Binario };

// The variants of TipoRilevato, in tag order.
struct Noto {
  GenereRilevato genere;
  std::string_view estensione;  // one of the fixed texts, never a piece of a name
  bool operator==(const Noto&) const = default;
};
struct PacchettoOffice {
  bool operator==(const PacchettoOffice&) const = default;
};
struct DocumentoOle {
  bool operator==(const DocumentoOle&) const = default;
};
struct Testo {
  bool operator==(const Testo&) const = default;
};
struct DaNonMostrare {
  Rischio rischio;
  bool operator==(const DaNonMostrare&) const = default;
};
using TipoRilevato = std::variant<Noto, PacchettoOffice, DocumentoOle, Testo, DaNonMostrare>;

// The extension is lower-cased first.
ClasseFile extension_class(std::string_view extension);
ClasseFile content_class(ByteView head);
TipoRilevato sniff_file_type(ByteView head);
// The class of extension a recognised type agrees with: media for video and audio, the
// PDF class for PDF and documents, images for images.
ClasseFile expected_class_of(GenereRilevato genere);
// Bytes 8 to 11 of an ISO media file, lower-cased and trimmed; empty below 12 bytes.
std::string iso_brand(ByteView head);

// Tab, space and the wide blanks that brands and card lines are trimmed of.
bool is_blank(char32_t c);
// Whether the head begins with these bytes.
bool begins_with(ByteView head, ByteView magic);
inline bool begins_with(ByteView head, std::initializer_list<std::uint8_t> magic) {
  return begins_with(head, ByteView(magic.begin(), magic.size()));
}
// Whether bytes from `offset` are this ASCII text.
bool text_at(ByteView head, std::size_t offset, std::string_view text);

}  // namespace qv::regole
