#pragma once
// The archive's layout: the magic, frames behind their 4-byte big-endian length, the
// sealing of body frames under a counter, and the rules that tie version, purpose and
// sealing together. The reader and the writer apply the same rules from here.

#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/export/errore.hpp"
#include "qv/export/frame.hpp"
#include "qv/export/intestazione.hpp"

namespace qv::esportazione {

// The start the engine also knows an interrupted export's file by.
inline constexpr std::array<std::uint8_t, 16> kMagia = client::kInizioDelleEsportazioni;
inline constexpr std::uint64_t kFrameMassimo = 67'108'864;
inline constexpr std::uint16_t kVersioneMassima = 3;
inline constexpr std::string_view kChiaveDellAccount = "account-v1";

// The frame key from a passphrase and the header's salt. Argon2id by default; tests and
// fuzzing hand a cheaper one.
using DerivaChiave = std::function<std::expected<SecretKey32, ExportError>(std::string_view passphrase, ByteView salt)>;
std::expected<SecretKey32, ExportError> derive_frame_key(std::string_view passphrase, ByteView salt);

// The next frame's bytes from memory, none when fewer than 4 bytes are left.
[[nodiscard]] std::expected<std::optional<ByteView>, ExportError> export_read_frame(ByteReader& buffer);
// The same from a stream into `buffer`, kept from one frame to the next; it grows as bytes
// arrive, never to a declared length.
[[nodiscard]] std::expected<std::optional<ByteView>, ExportError> export_read_frame(std::FILE* stream, Bytes& buffer);

Bytes seal_frame(const SecretKey32& key, std::uint64_t counter, ByteView item);
// The same into `out`, the item's size plus the tag.
void seal_frame_into(const SecretKey32& key, std::uint64_t counter, ByteView item, std::span<std::uint8_t> out);
[[nodiscard]] std::expected<SecretBytes, ExportError> open_frame(const SecretKey32& key, std::uint64_t counter,
                                                                 ByteView sealed);
// The same into `out`, kept from one frame to the next; wiped when the frame does not open.
[[nodiscard]] std::expected<void, ExportError> open_frame_into(const SecretKey32& key, std::uint64_t counter,
                                                               ByteView sealed, SecretBytes& out);

// Whether a frame may stand in an archive of this purpose and version.
[[nodiscard]] std::expected<void, ExportError> admit_frame(const Frame& frame, Scopo purpose, std::uint16_t version);

// The header's rules, with or without a passphrase given: the frame key of a sealed
// archive, none for a clear one.
[[nodiscard]] std::expected<std::optional<SecretKey32>, ExportError> apply_header_rules(
    const Intestazione& header, std::optional<std::string_view> passphrase, const DerivaChiave& derive);

}  // namespace qv::esportazione
