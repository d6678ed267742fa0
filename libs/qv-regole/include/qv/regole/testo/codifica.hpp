#pragma once
// Guessing from its first bytes whether a file is text, and in which encoding.

#include <cstdint>
#include <string>

#include "qv/crypto/bytes.hpp"

namespace qv::regole {

enum class TextEncodingGuess : std::uint8_t { Utf8, Utf16Le, Utf16Be, Windows1252, NotText };

TextEncodingGuess sniff_text_encoding(ByteView bytes);
// The five bytes Windows-1252 leaves undefined become U+FFFD.
std::string decode_windows_1252(ByteView bytes);
// Valid UTF-8, or valid up to a character that the end of the bytes cuts short.
bool is_utf8_up_to_a_cut_end(ByteView bytes);
// UTF-16 code units in the given byte order (an odd last byte ignored); unpaired surrogates
// become U+FFFD.
std::string decode_utf16_lossy(ByteView units, bool big_endian);
// Whether the byte is one of those five.
bool is_undefined_in_windows_1252(std::uint8_t byte);

}  // namespace qv::regole
