#include "qv/protocol/comune/utf8.hpp"

#include <unicode/utf8.h>

namespace qv::protocol {

bool is_utf8(ByteView bytes) {
  const std::uint8_t* s = bytes.data();
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace qv::protocol
