#pragma once
// The three messages the two ends of a direct file channel trade over an attachment's pieces: a
// request for one piece, a stretch of a piece's bytes, and the goodbye. All numbers big-endian.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "qv/crypto/bytes.hpp"

namespace qv::client {

inline constexpr std::uint8_t kRichiestaPezzo = 0x01;
inline constexpr std::uint8_t kDatiPezzo = 0x02;
inline constexpr std::uint8_t kFineScambio = 0x03;
inline constexpr std::size_t kDatiPerMessaggio = 61'440;
inline constexpr std::size_t kTestaDatiPezzo = 13;

Bytes piece_request(std::uint64_t i);
Bytes piece_data(std::uint64_t i, std::uint32_t offset, ByteView bytes);
Bytes exchange_end();
// The index of a well-formed request for an existing piece.
std::optional<std::uint64_t> read_piece_request(ByteView message, std::uint64_t pezzi);
// The bytes of a data message that goes on piece `i` exactly where `ricevuti` of its `length`
// bytes end, as many as fit a message; none for anything else.
std::optional<ByteView> read_piece_data(ByteView message, std::uint64_t i, std::uint64_t ricevuti, std::uint64_t length);

}  // namespace qv::client
