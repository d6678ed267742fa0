#pragma once
// Writing an archive: the magic and the header at creation, then each frame admitted,
// encoded, sealed under the next counter and appended, and the end frame at `finish`.
// Into memory, or into a sibling temporary file of the chosen name that `finish` flushes
// and renames, so that a cut export never stands under that name; a failed one leaves no file.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/export/contenitore.hpp"
#include "qv/export/errore.hpp"
#include "qv/export/frame.hpp"
#include "qv/export/intestazione.hpp"

namespace qv::esportazione {

// The header's note for this purpose and sealing.
std::string archive_note(Scopo purpose, bool sealed);

class ExportWriter {
 public:
  // Sealed under a key Argon2id derives from the passphrase and a fresh salt.
  [[nodiscard]] static std::expected<ExportWriter, ExportError> create(Scopo purpose, std::uint16_t version,
                                                                       std::string_view passphrase,
                                                                       std::uint64_t created_at_ms,
                                                                       const DerivaChiave& derive = derive_frame_key);
  // Clear: only for a purpose that admits no key material.
  [[nodiscard]] static std::expected<ExportWriter, ExportError> create_clear(Scopo purpose, std::uint16_t version,
                                                                             std::uint64_t created_at_ms);
  // From a header already written and its key: the identity deposit, whose salt and key
  // its caller holds.
  [[nodiscard]] static ExportWriter from_header(const Intestazione& header, const SecretKey32& key);

  ExportWriter(ExportWriter&&) noexcept;
  ExportWriter& operator=(ExportWriter&&) = delete;
  ~ExportWriter();

  // From here on the artefact goes to a sibling of `destination`, which `finish` renames and a
  // writer released unfinished removes. What was written so far goes there first. The sibling is
  // named in `diario` before it is made, so that a start after a kill removes it; the list goes
  // when the export ends, either way.
  [[nodiscard]] std::expected<void, ExportError> to_file(const std::filesystem::path& destination,
                                                         const std::optional<std::filesystem::path>& diario = {});
  // The temporary file while writing to one.
  std::optional<std::filesystem::path> temporary_file() const;

  // On failure nothing of the frame is written and both counters stay.
  [[nodiscard]] std::expected<void, ExportError> export_write_frame(const Frame& frame);
  std::uint64_t frames_written() const { return frames_written_; }
  Scopo purpose() const { return purpose_; }
  std::uint64_t bytes_written() const { return bytes_written_; }

  // The whole artefact; empty when it went to a file, then at its chosen name.
  [[nodiscard]] std::expected<Bytes, ExportError> finish() &&;

 private:
  struct ChiudiFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  ExportWriter(const Intestazione& header, std::optional<SecretKey32> key);
  [[nodiscard]] std::expected<void, ExportError> append(ByteView frame);

  ByteWriter output_;
  // Kept from one frame to the next: a frame encoded, then sealed.
  SecretBytes codifica_;
  Bytes sigillato_;
  std::unique_ptr<std::FILE, ChiudiFile> file_;
  std::filesystem::path temporary_;
  std::filesystem::path destination_;
  std::optional<std::filesystem::path> diario_;
  std::uint64_t frames_written_ = 0;
  std::uint64_t counter_ = 0;
  std::uint64_t bytes_written_ = 0;
  std::uint16_t version_ = 0;
  Scopo purpose_ = Scopo::Backup;
  std::optional<SecretKey32> key_;
  bool finished_ = false;
  bool moved_ = false;
};

}  // namespace qv::esportazione
