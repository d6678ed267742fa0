/*
 * Writes an archive as a signature, a clear header and length-prefixed frames, sealed when there
 * is a key. The factories build the header, and everything gathers in memory unless to_file moves
 * it to a temporary file, after which frames go straight to disk. export_write_frame checks,
 * encodes, seals and appends one frame. finish adds the closing frame and either returns the bytes
 * or renames the temporary file to its destination. A writer destroyed without finish removes its
 * temporary file.
 */
#include "qv/export/scrittore.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/uuid.hpp"

namespace qv::esportazione {

namespace {

// These labels go only into the readable note. The empty return covers a value outside the
// enumerators.
std::string_view purpose_label(Scopo purpose) {
  switch (purpose) {
    case Scopo::Backup: return "backup";
    case Scopo::DeviceTransfer: return "trasferimento";
    case Scopo::GdprPortability: return "portabilita";
    case Scopo::Compliance: return "conformita";
  }
  return {};
}

std::error_code file_error() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

}  // namespace

std::string archive_note(Scopo purpose, bool sealed) {
  return fmt::format(
      "Artefatto morvane, scopo «{}». Sequenza di frame CBOR (RFC 8949) preceduti dalla loro lunghezza su 4 byte "
      "big-endian. Il corpo {}.",
      purpose_label(purpose),
      sealed ? "e cifrato: la chiave si deriva dalla passphrase con Argon2id e il sale qui sopra" : "e in chiaro");
}

// The header goes out unsealed, because a reader needs its salt to derive the key. It takes no
// counter value and is not counted as a frame. Version and purpose are kept for the check of each
// later frame.
ExportWriter::ExportWriter(const Intestazione& header, std::optional<SecretKey32> key)
    : version_(header.version), purpose_(header.purpose), key_(std::move(key)) {
  output_.bytes(kMagia);
  const Bytes encoded = encode_header(header);
  output_.u32_be(static_cast<std::uint32_t>(encoded.size())).bytes(encoded);
  bytes_written_ = output_.size();
}

ExportWriter::ExportWriter(ExportWriter&& other) noexcept
    : output_(std::move(other.output_)),
      file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      diario_(std::move(other.diario_)),
      frames_written_(other.frames_written_),
      counter_(other.counter_),
      bytes_written_(other.bytes_written_),
      version_(other.version_),
      purpose_(other.purpose_),
      key_(std::move(other.key_)),
      finished_(other.finished_) {
  // Keeps the destructor of the emptied source from warning about an unfinished export or touching
  // the file. The work buffers are not moved, since each frame fills them anew.
  other.moved_ = true;
}

ExportWriter::~ExportWriter() {
  if (moved_) return;
  if (!finished_)
    std::fputs("attenzione: artefatto di export chiuso senza finish(): e troncato e non sara ripristinabile\n", stderr);
  // A cut export's file goes: it holds what was written so far, in clear for some purposes.
  if (!finished_ && !temporary_.empty()) {
    // Closed before the removal, and the journal is updated only afterwards, so an interruption in
    // between still leaves the file noted.
    file_.reset();
    std::error_code ignorato;
    std::filesystem::remove(temporary_, ignorato);
    if (diario_) client::forget_partial_exports(*diario_);
  }
  if (key_) key_->wipe();
}

// The random salt gives the same passphrase a different key for each archive. It is stored in the
// header as hex text, since the key cannot be derived again without it. An empty passphrase is
// refused before anything is derived.
std::expected<ExportWriter, ExportError> ExportWriter::create(Scopo purpose, std::uint16_t version,
                                                              std::string_view passphrase,
                                                              std::uint64_t created_at_ms, const DerivaChiave& derive) {
  if (passphrase.empty())
    return std::unexpected(ExportError::key_mismatch("una passphrase vuota non cifra niente: chiunque ricalcola la chiave"));
  Key32 salt{};
  system_random().fill(salt);
  auto key = derive(passphrase, salt);
  if (!key) return std::unexpected(std::move(key).error());
  Intestazione header;
  header.version = version;
  header.purpose = purpose;
  header.created_at_ms = created_at_ms;
  header.salt = to_hex(salt);
  header.note = archive_note(purpose, true);
  return ExportWriter(header, std::move(*key));
}

// Purposes that admit private material are turned away here. The header gets no salt, as there is
// no key to derive.
std::expected<ExportWriter, ExportError> ExportWriter::create_clear(Scopo purpose, std::uint16_t version,
                                                                    std::uint64_t created_at_ms) {
  if (admits_private_material(purpose))
    return std::unexpected(ExportError::incoherent("scopo che ammette chiavi private ma artefatto non cifrato"));
  Intestazione header;
  header.version = version;
  header.purpose = purpose;
  header.created_at_ms = created_at_ms;
  header.note = archive_note(purpose, false);
  return ExportWriter(header, std::nullopt);
}

// Takes the key as given, with no derivation, so the caller answers for it matching the header.
ExportWriter ExportWriter::from_header(const Intestazione& header, const SecretKey32& key) {
  return ExportWriter(header, key);
}

std::expected<void, ExportError> ExportWriter::to_file(const std::filesystem::path& destination,
                                                       const std::optional<std::filesystem::path>& diario) {
  auto temporary = destination;
  // Extending the destination's own path keeps the temporary file in the same directory, so the
  // final rename stays within one file system. The UUID keeps parallel exports apart.
  temporary += std::string(client::kSegnoDelParziale) + Uuid::random().text();
  if (diario) {
    // Noted before the file exists, so a process killed right after creating it still leaves a
    // trace in the journal.
    if (auto noted = client::note_partial_export(*diario, temporary)) return std::unexpected(ExportError::io_error(noted));
  }
  destination_ = destination;
  errno = 0;
  // The "x" makes fopen fail if the name is already taken, so no existing file is overwritten.
  file_.reset(std::fopen(temporary.c_str(), "wbx"));
  if (!file_) return std::unexpected(ExportError::io_error(file_error()));
  // Set only once the file has been created, because the destructor deletes whatever this names.
  temporary_ = std::move(temporary);
  diario_ = diario;
  // Moves what was gathered in memory to the file. bytes_written_ already includes it and stays as
  // it is.
  Bytes so_far = output_.finish();
  if (std::fwrite(so_far.data(), 1, so_far.size(), file_.get()) != so_far.size() || std::fflush(file_.get()) != 0)
    return std::unexpected(ExportError::io_error(file_error()));
  return {};
}

std::optional<std::filesystem::path> ExportWriter::temporary_file() const {
  if (!file_) return std::nullopt;
  return temporary_;
}

// Writes the four-byte length and then the frame, so 100 bytes of frame add 104 to bytes_written_.
std::expected<void, ExportError> ExportWriter::append(ByteView frame) {
  std::array<std::uint8_t, 4> length{};
  ByteWriter prefix;
  prefix.u32_be(static_cast<std::uint32_t>(frame.size()));
  const Bytes& p = prefix.view();
  std::copy(p.begin(), p.end(), length.begin());
  if (file_) {
    errno = 0;
    // Each frame reaches the system whole: a process killed at any point leaves a temporary
    // file that reads as an archive cut short.
    if (std::fwrite(length.data(), 1, length.size(), file_.get()) != length.size() ||
        std::fwrite(frame.data(), 1, frame.size(), file_.get()) != frame.size() || std::fflush(file_.get()) != 0)
      return std::unexpected(ExportError::io_error(file_error()));
  } else {
    output_.bytes(length).bytes(frame);
  }
  bytes_written_ += length.size() + frame.size();
  return {};
}

std::expected<void, ExportError> ExportWriter::export_write_frame(const Frame& frame) {
  if (auto admitted = admit_frame(frame, purpose_, version_); !admitted) return admitted;
  encode_frame_into(frame, codifica_);
  // The frame's clear bytes go with the frame, whatever its outcome.
  struct Cancella {
    SecretBytes& b;
    ~Cancella() { secure_wipe(b.data(), b.size()); }
  } cancella{codifica_};
  ByteView out = codifica_;
  if (key_) {
    // Sealing adds an authentication tag, so the output needs that much more room. The size cap
    // below is tested on the sealed length, tag included.
    sigillato_.resize(codifica_.size() + crypto::kAeadTagSize);
    seal_frame_into(*key_, counter_, codifica_, sigillato_);
    out = sigillato_;
  }
  // The length prefix has 32 bits and readers stop at the cap: a larger frame would make
  // the whole archive unreadable.
  if (out.size() > kFrameMassimo) return std::unexpected(ExportError::frame_too_large(out.size(), kFrameMassimo));
  if (auto appended = append(out); !appended) return appended;
  // The closing frame uses up a counter value but is not counted as a frame: three records and the
  // end move counter_ by 4 and leave frames_written_ at 3, the number the reader compares.
  if (key_) ++counter_;
  if (!std::holds_alternative<End>(frame)) ++frames_written_;
  return {};
}

// Callable only on an rvalue, as the writer is used up. A file export returns empty Bytes, a
// memory export the whole archive.
std::expected<Bytes, ExportError> ExportWriter::finish() && {
  if (auto written = export_write_frame(End{frames_written_, {}}); !written) return std::unexpected(written.error());
  if (file_) {
    errno = 0;
    // The data is forced to disk before the rename, so the final name does not appear ahead of its
    // content after a crash.
    if (std::fflush(file_.get()) != 0 || ::fsync(fileno(file_.get())) != 0)
      return std::unexpected(ExportError::io_error(file_error()));
    // Ownership is released first because fclose ends the stream even when it fails, and a second
    // close would be undefined.
    if (std::fclose(file_.release()) != 0) return std::unexpected(ExportError::io_error(file_error()));
    std::error_code error;
    std::filesystem::rename(temporary_, destination_, error);
    if (error) return std::unexpected(ExportError::io_error(error));
    // Set only after the rename, so a failure in any earlier step leaves the destructor to delete
    // the temporary file.
    finished_ = true;
    if (diario_) client::forget_partial_exports(*diario_);
    return Bytes{};
  }
  finished_ = true;
  return output_.finish();
}

}  // namespace qv::esportazione
