/*
 * Carries each way an artefact can fail in one comparable value. The kind decides which of the
 * other fields mean anything, and the named factories fill just those, so errors are best built
 * through them. text() turns the value into its message, which the fmt formatter at the end
 * prints.
 */
#pragma once
// The error of opening or writing an export artefact.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace qv::crypto {

// An aggregate: the factories set the kind first and the fields left alone keep their defaults.
struct ArtefattoError {
  enum class Kind : std::uint8_t {
    Io,
    FirmaAssente,
    VersioneNonSupportata,
    FrameIllegibile,
    FrameTroppoGrande,
    Troncato,
    PassphraseErrata,
    Uso,
    Incoerente,
  };

  // Has no default, so an error declared without braces has an indeterminate kind.
  Kind kind;
  // Io.
  std::error_code io{};
  // VersioneNonSupportata.
  std::uint16_t version = 0;
  std::uint16_t highest = 0;
  // FrameIllegibile (position) and FrameTroppoGrande (size, limit).
  std::size_t position = 0;
  std::size_t size = 0;
  std::size_t limit = 0;
  // FrameIllegibile owns its detail; Troncato, Uso and Incoerente carry a literal.
  std::string owned_detail{};
  // Only a pointer and a length, shared by every copy of the error, so the characters must outlive
  // them all.
  std::string_view detail{};

  static ArtefattoError io_error(std::error_code error) {
    ArtefattoError e{Kind::Io};
    e.io = error;
    return e;
  }
  static ArtefattoError firma_assente() { return {Kind::FirmaAssente}; }
  static ArtefattoError versione_non_supportata(std::uint16_t version, std::uint16_t highest) {
    ArtefattoError e{Kind::VersioneNonSupportata};
    e.version = version;
    e.highest = highest;
    return e;
  }
  // Takes the string by value and moves it in, so the detail may be built at run time.
  static ArtefattoError frame_illegibile(std::size_t position, std::string detail) {
    ArtefattoError e{Kind::FrameIllegibile};
    e.position = position;
    e.owned_detail = std::move(detail);
    return e;
  }
  static ArtefattoError frame_troppo_grande(std::size_t size, std::size_t limit) {
    ArtefattoError e{Kind::FrameTroppoGrande};
    e.size = size;
    e.limit = limit;
    return e;
  }
  static ArtefattoError troncato(std::string_view detail) { return with_detail(Kind::Troncato, detail); }
  static ArtefattoError passphrase_errata() { return {Kind::PassphraseErrata}; }
  static ArtefattoError uso(std::string_view detail) { return with_detail(Kind::Uso, detail); }
  static ArtefattoError incoerente(std::string_view detail) { return with_detail(Kind::Incoerente, detail); }

  // The display text.
  std::string text() const;

  // Compares every field, so two errors of one kind with different positions are not equal.
  bool operator==(const ArtefattoError&) const = default;

 private:
  // Give it a literal: a view of a temporary string would dangle once the call's full expression
  // ends.
  static ArtefattoError with_detail(Kind kind, std::string_view detail) {
    ArtefattoError e{kind};
    e.detail = detail;
    return e;
  }
};

}  // namespace qv::crypto

// The inherited parse keeps the string format options, so a width such as "{:>40}" works on an
// error.
template <>
struct fmt::formatter<qv::crypto::ArtefattoError> : fmt::formatter<std::string> {
  auto format(const qv::crypto::ArtefattoError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
