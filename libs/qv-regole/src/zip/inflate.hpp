#pragma once
// Raw DEFLATE and the zip format's CRC-32, through zlib.

#include <cstdint>
#include <optional>

#include "qv/crypto/bytes.hpp"

namespace qv::regole::detail {

// The output of a raw DEFLATE stream that ends exactly at the end of `compressed`; nothing
// when the stream is broken, ends early, or would give more than `cap` bytes.
std::optional<Bytes> inflate_whole(ByteView compressed, std::size_t cap);
std::uint32_t zip_crc32(ByteView bytes);

}  // namespace qv::regole::detail
