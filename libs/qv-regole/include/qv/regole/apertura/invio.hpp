#pragma once
// What a file the user picks to send is, whether its name agrees, whether it can be
// previewed, and which MIME type describes it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/regole/apertura/tipi.hpp"
#include "qv/regole/zip/zip.hpp"

namespace qv::regole {

// The variants of TipoInvio, in tag order.
struct Coerente {
  GenereRilevato genere;
  std::string_view estensione;
  bool operator==(const Coerente&) const = default;
};
struct Incoerente {
  GenereRilevato genere;
  std::string_view estensione;
  bool operator==(const Incoerente&) const = default;
};
// A Rischio (0 to 3), or 4 for an empty file.
struct NonMostrabile {
  std::uint8_t sotto_tipo;
  bool operator==(const NonMostrabile&) const = default;
};
using TipoInvio = std::variant<Coerente, Incoerente, NonMostrabile>;

inline constexpr std::uint8_t kFileVuoto = 4;

// Tag bit 1: a preview is possible; bit 0: the extension disagrees with the content.
struct AnteprimaInvio {
  std::uint8_t tag = 0;
  std::uint8_t categoria = 0;
  bool operator==(const AnteprimaInvio&) const = default;
};

TipoInvio classify_for_sending(std::string_view extension, ByteView head, const std::optional<EntryNames>& names);
AnteprimaInvio preview_class_for_sending(std::string_view extension, ByteView head);
std::optional<std::string_view> mime_type_of_file(std::string_view extension, ByteView head);
std::optional<std::string_view> package_mime_by_extension(std::string_view extension);

}  // namespace qv::regole
