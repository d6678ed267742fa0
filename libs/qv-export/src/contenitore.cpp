/*
 * Reads length-prefixed frames from memory or from a stdio stream, seals and opens them with an
 * AEAD, and decides which frames and headers an archive may carry. The header rules come first,
 * since they yield the key or establish that there is none. Each frame is then bound to its
 * position by a counter used in both the nonce and the associated data, so reader and writer must
 * count frames alike. The functions keep no state: key, counter and buffers belong to the caller.
 */
#include "qv/export/contenitore.hpp"

#include <cerrno>
#include <cstdio>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/aead_nel_buffer.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/passphrase.hpp"

namespace qv::esportazione {

namespace {

constexpr std::string_view kFrameInterrotto = "flusso interrotto a meta di un frame";
// Bytes asked of a stream at a time, so that a frame's buffer follows what arrives.
constexpr std::size_t kPassoDiLettura = 1 << 20;

// The first four bytes stay zero and the counter fills the other eight, big-endian: 258 puts 1 in
// byte 10 and 2 in byte 11. Since nothing else varies the nonce, a counter must never be used
// twice for sealing under one key.
Nonce12 frame_nonce(std::uint64_t counter) {
  Nonce12 nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  return nonce;
}

std::array<std::uint8_t, 8> frame_aad(std::uint64_t counter) {
  std::array<std::uint8_t, 8> aad{};
  for (int i = 0; i < 8; ++i) aad[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  return aad;
}

// The C standard does not oblige `fread` to set `errno`, so a zero becomes EIO; otherwise the
// error would read as success. This needs `errno` cleared before the read.
std::error_code last_stream_error() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

}  // namespace

// Whatever makes the derivation fail is reported as `cannot_open`, the same error a frame that
// does not authenticate gives.
std::expected<SecretKey32, ExportError> derive_frame_key(std::string_view passphrase, ByteView salt) {
  auto key = crypto::passphrase_key(as_bytes(passphrase), salt);
  if (!key) return std::unexpected(ExportError::cannot_open());
  return std::move(*key);
}

// An empty optional means the end of the archive, and one to three leftover bytes count as the end
// too. A zero length is instead a present but empty frame. The view returned points into the
// reader's own data.
std::expected<std::optional<ByteView>, ExportError> export_read_frame(ByteReader& buffer) {
  if (buffer.remaining() < 4) {
    buffer.rest();
    return std::optional<ByteView>{};
  }
  // The check above guarantees four bytes, which is why the result is dereferenced without a test.
  const std::uint64_t length = *buffer.u32_be();
  if (length > kFrameMassimo) return std::unexpected(ExportError::frame_too_large(length, kFrameMassimo));
  auto bytes = buffer.take(length);
  if (!bytes) return std::unexpected(ExportError::truncated(kFrameInterrotto));
  return std::optional<ByteView>(*bytes);
}

// The view returned points into `buffer`, so it holds only until the next call that reuses that
// buffer. A short prefix is the end of the archive unless the stream reports an error.
std::expected<std::optional<ByteView>, ExportError> export_read_frame(std::FILE* stream, Bytes& buffer) {
  std::array<std::uint8_t, 4> prefix{};
  errno = 0;
  const std::size_t got = std::fread(prefix.data(), 1, prefix.size(), stream);
  if (got < prefix.size()) {
    if (std::ferror(stream)) return std::unexpected(ExportError::io_error(last_stream_error()));
    return std::optional<ByteView>{};
  }
  ByteReader reader(prefix);
  const std::uint64_t length = *reader.u32_be();
  if (length > kFrameMassimo) return std::unexpected(ExportError::frame_too_large(length, kFrameMassimo));
  buffer.clear();
  while (buffer.size() < length) {
    // The last step is cut to what is missing, so bytes of the following frame are not consumed: a
    // frame of 2.5 MiB is read as 1, 1 and 0.5 MiB.
    const std::size_t step = std::min<std::size_t>(kPassoDiLettura, length - buffer.size());
    const std::size_t at = buffer.size();
    buffer.resize(at + step);
    const std::size_t n = std::fread(buffer.data() + at, 1, step, stream);
    if (n < step) return std::unexpected(ExportError::truncated(kFrameInterrotto));
  }
  return std::optional<ByteView>(ByteView(buffer));
}

Bytes seal_frame(const SecretKey32& key, std::uint64_t counter, ByteView item) {
  Bytes out(item.size() + crypto::kAeadTagSize);
  seal_frame_into(key, counter, item, out);
  return out;
}

// `out` must have room for the item plus the tag, which is how `seal_frame` sizes it.
void seal_frame_into(const SecretKey32& key, std::uint64_t counter, ByteView item, std::span<std::uint8_t> out) {
  crypto::aead_seal_into(key.expose(), frame_nonce(counter), frame_aad(counter), item, out);
}

std::expected<SecretBytes, ExportError> open_frame(const SecretKey32& key, std::uint64_t counter, ByteView sealed) {
  SecretBytes out;
  if (auto opened = open_frame_into(key, counter, sealed, out); !opened) return std::unexpected(opened.error());
  return out;
}

std::expected<void, ExportError> open_frame_into(const SecretKey32& key, std::uint64_t counter, ByteView sealed,
                                                 SecretBytes& out) {
  // Without this check the subtraction below would wrap around and ask for an enormous buffer.
  if (sealed.size() < crypto::kAeadTagSize) return std::unexpected(ExportError::cannot_open());
  out.resize(sealed.size() - crypto::kAeadTagSize);
  if (!crypto::aead_open_into(key.expose(), frame_nonce(counter), frame_aad(counter), sealed, out)) {
    // The buffer may hold output that failed authentication, so it is wiped before the caller gets
    // it back; its size stays as set above.
    secure_wipe(out.data(), out.size());
    return std::unexpected(ExportError::cannot_open());
  }
  return {};
}

// Private material depends on the archive's purpose, the other two rules on its version:
// attachments need version 2 or later, a `Pacco` version 3.
std::expected<void, ExportError> admit_frame(const Frame& frame, Scopo purpose, std::uint16_t version) {
  if (!admits_private_material(purpose) && holds_private_material(frame))
    return std::unexpected(ExportError::incoherent("materiale privato in un artefatto che non lo ammette"));
  const bool allegato = std::holds_alternative<Media>(frame) || std::holds_alternative<MediaChiuso>(frame);
  if (allegato && version < 2)
    return std::unexpected(ExportError::incoherent("un allegato in un archivio della versione senza allegati"));
  if (std::holds_alternative<Pacco>(frame) && version < 3)
    return std::unexpected(
        ExportError::incoherent("un pacco in un archivio che non e chiuso con la chiave dell'account"));
  return {};
}

// Returns a key for an archive encrypted with a passphrase and an empty optional for one in the
// clear. An archive under the account key is refused even when its header is coherent, because
// this path opens only with passphrases. `derive` runs only after the other checks have passed,
// and its error is handed on unchanged.
std::expected<std::optional<SecretKey32>, ExportError> apply_header_rules(const Intestazione& header,
                                                                          std::optional<std::string_view> passphrase,
                                                                          const DerivaChiave& derive) {
  constexpr std::string_view kChiaveEVersione = "la chiave dell'account e la versione 3 vanno insieme";
  if (header.version > kVersioneMassima)
    return std::unexpected(ExportError::unsupported_version(header.version, kVersioneMassima));
  if (header.chiave) {
    if (*header.chiave != kChiaveDellAccount)
      return std::unexpected(ExportError::unsupported_version(header.version, kVersioneMassima));
    if (header.version != 3) return std::unexpected(ExportError::incoherent(kChiaveEVersione));
    return std::unexpected(
        ExportError::key_mismatch("questo archivio si apre con la chiave dell'account, non con una passphrase"));
  }
  // Completes the pairing from the other side: here no key kind was declared, so version 3
  // contradicts the header.
  if (header.version == 3) return std::unexpected(ExportError::incoherent(kChiaveEVersione));
  if (!header.salt) {
    if (passphrase) return std::unexpected(ExportError::key_mismatch("l'artefatto non e cifrato: la passphrase non serve"));
    // Without a salt nothing is encrypted, so a purpose that admits private keys is refused before
    // any frame is read.
    if (admits_private_material(header.purpose))
      return std::unexpected(ExportError::incoherent("scopo che ammette chiavi private ma artefatto non cifrato"));
    return std::optional<SecretKey32>{};
  }
  if (!passphrase) return std::unexpected(ExportError::key_mismatch("l'artefatto e cifrato: serve la passphrase"));
  auto salt = from_hex(*header.salt);
  // A salt that is not valid hex and one that is too short give the same error.
  if (!salt || salt->size() < crypto::kPassphraseSaltMin) return std::unexpected(ExportError::cannot_open());
  auto key = derive(*passphrase, *salt);
  if (!key) return std::unexpected(std::move(key).error());
  return std::optional<SecretKey32>(std::move(*key));
}

}  // namespace qv::esportazione
