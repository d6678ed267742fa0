/*
 * Carries a failed archive read or write as one plain value: a kind, and beside it the fields that
 * kind gives a meaning to. The static makers set the kind and its own fields and leave the others
 * at zero or empty, so equality can compare whole errors field by field. The formatter at the end
 * lets fmt print an error through its text.
 */
#pragma once
// The error of the export archive's reader and writer.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace qv::esportazione {

struct ExportError {
  enum class Kind : std::uint8_t {
    Io,
    NotAnArtefact,
    UnsupportedVersion,
    Undecodable,
    FrameTooLarge,
    Truncated,
    CannotOpen,
    KeyMismatch,
    Incoherent,
  };

  Kind kind;
  // Io.
  std::error_code io{};
  // UnsupportedVersion: the version read and the highest this build reads.
  std::uint64_t version = 0;
  std::uint64_t highest = 0;
  // Undecodable: the body frame's position; FrameTooLarge: the length and the cap.
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  std::uint64_t limit = 0;
  // Undecodable's description, Truncated's, KeyMismatch's and Incoherent's detail.
  std::string detail{};

  // The makers with data start from the kind alone, so a field that does not belong to it keeps
  // its default and cannot disturb a comparison.
  static ExportError io_error(std::error_code error) {
    ExportError e{Kind::Io};
    e.io = error;
    return e;
  }
  static ExportError not_an_artefact() { return {Kind::NotAnArtefact}; }
  static ExportError unsupported_version(std::uint64_t version, std::uint64_t highest) {
    ExportError e{Kind::UnsupportedVersion};
    e.version = version;
    e.highest = highest;
    return e;
  }
  static ExportError undecodable(std::uint64_t position, std::string description) {
    ExportError e{Kind::Undecodable};
    e.position = position;
    e.detail = std::move(description);
    return e;
  }
  static ExportError frame_too_large(std::uint64_t length, std::uint64_t limit) {
    ExportError e{Kind::FrameTooLarge};
    e.length = length;
    e.limit = limit;
    return e;
  }
  static ExportError truncated(std::string_view detail) { return with_detail(Kind::Truncated, detail); }
  static ExportError cannot_open() { return {Kind::CannotOpen}; }
  static ExportError key_mismatch(std::string_view detail) { return with_detail(Kind::KeyMismatch, detail); }
  static ExportError incoherent(std::string_view detail) { return with_detail(Kind::Incoherent, detail); }

  std::string text() const;

  // The detail counts too: two truncated errors with different details are not equal.
  bool operator==(const ExportError&) const = default;

 private:
  // The view is copied into a string of the error's own, so the caller's text need not outlive the
  // call.
  static ExportError with_detail(Kind kind, std::string_view detail) {
    ExportError e{kind};
    e.detail = std::string(detail);
    return e;
  }
};

}  // namespace qv::esportazione

// The string formatter's parsing is inherited, so width and alignment in a format string apply to
// the error's whole text.
template <>
struct fmt::formatter<qv::esportazione::ExportError> : fmt::formatter<std::string> {
  auto format(const qv::esportazione::ExportError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
