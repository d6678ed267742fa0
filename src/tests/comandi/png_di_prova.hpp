#pragma once
// A small picture for the commands that take one.

#include "qv/crypto/bytes.hpp"

namespace qv::desktop::test {

// A grey PNG of 64 x 48 with its image data in one stored deflate block.
Bytes small_png();

}  // namespace qv::desktop::test
