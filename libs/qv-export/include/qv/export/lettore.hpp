#pragma once
// Opening an archive and reading its body frames one by one, from memory or from a file.
// Every error ends the reading.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/export/contenitore.hpp"
#include "qv/export/errore.hpp"
#include "qv/export/frame.hpp"
#include "qv/export/intestazione.hpp"

namespace qv::esportazione {

class ExportReader {
 public:
  // The magic, the header and its rules; the frame key derived when the archive is sealed.
  // The memory form reads `archive` in place: it must outlive the reader.
  [[nodiscard]] static std::expected<ExportReader, ExportError> open(ByteView archive,
                                                                     std::optional<std::string_view> passphrase,
                                                                     const DerivaChiave& derive = derive_frame_key);
  [[nodiscard]] static std::expected<ExportReader, ExportError> open_file(const std::filesystem::path& archive,
                                                                          std::optional<std::string_view> passphrase,
                                                                          const DerivaChiave& derive = derive_frame_key);

  const Intestazione& header() const { return header_; }
  bool sealed() const { return key_.has_value(); }
  // Body frames counted so far, the end frame not among them.
  std::uint64_t frames_read() const { return frames_read_; }
  bool complete() const { return complete_; }
  // Bytes of the archive taken so far.
  std::uint64_t position() const;

  // The next body frame, opened, decoded and admitted; none once the end frame and the
  // padding behind it have been read.
  [[nodiscard]] std::expected<std::optional<Frame>, ExportError> next();

 private:
  struct ChiudiFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  ExportReader() = default;
  [[nodiscard]] std::expected<void, ExportError> start(std::optional<std::string_view> passphrase,
                                                       const DerivaChiave& derive);
  [[nodiscard]] std::expected<std::size_t, ExportError> read_some(std::span<std::uint8_t> out);
  // A view of the next frame's bytes, in the archive's memory or in the read buffer.
  [[nodiscard]] std::expected<std::optional<ByteView>, ExportError> read_frame();
  [[nodiscard]] std::expected<void, ExportError> skip_padding(std::uint64_t n);
  // What `next` hands back, into `out`, a frame made to be decoded into; emptied at the end.
  [[nodiscard]] std::expected<void, ExportError> read_next(std::optional<Frame>& out);

  std::optional<ByteReader> memoria_;
  std::unique_ptr<std::FILE, ChiudiFile> file_;
  // Kept from one frame to the next: a frame as the file holds it, and a sealed one opened.
  Bytes letto_;
  SecretBytes chiaro_;
  Intestazione header_;
  std::optional<SecretKey32> key_;
  std::uint64_t counter_ = 0;
  std::uint64_t frames_read_ = 0;
  bool complete_ = false;
};

// The padding's length from the end frame's text: hex digits in either case after an
// optional "+"; none when it does not read or passes 2^64 - 1.
std::optional<std::uint64_t> padding_length(std::string_view riempimento);

}  // namespace qv::esportazione
