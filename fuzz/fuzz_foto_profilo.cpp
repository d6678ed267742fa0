// A peer's profile photo is JPEG bytes that the photo check walks, marker by marker, before
// anything decodes them: every input is accepted with sides in bounds or refused.
#include <cstdint>
#include <cstdlib>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

ByteWriter& segment(ByteWriter& out, std::uint8_t marker, const Bytes& body) {
  return out.u8(0xFF).u8(marker).u16_be(static_cast<std::uint16_t>(body.size() + 2)).bytes(body);
}

// The layout of a baseline JPEG: a JFIF header, one table, the frame, the scan and its data.
Bytes jpeg(std::uint16_t width, std::uint16_t height, std::uint8_t extra_marker) {
  ByteWriter out;
  out.u8(0xFF).u8(0xD8);
  segment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  if (extra_marker != 0) segment(out, extra_marker, {1, 2, 3});
  segment(out, 0xDB, Bytes(65, 1));
  segment(out, 0xC0, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                      static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
  segment(out, 0xC4, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  segment(out, 0xDA, {1, 1, 0, 0, 0x3F, 0});
  out.bytes(Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56});
  out.u8(0xFF).u8(0xD9);
  return out.finish();
}

}  // namespace

// No writer of ours makes JPEG; these follow its layout.
std::vector<Bytes> qv::fuzz::seeds() { return {jpeg(64, 48, 0), jpeg(640, 640, 0xDD), jpeg(641, 2, 0), jpeg(8, 8, 0xFE)}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto checked = check_profile_photo({data, size});
  if (checked && (checked->width == 0 || checked->height == 0 || checked->width > kMaxPhotoSide ||
                  checked->height > kMaxPhotoSide)) {
    std::abort();
  }
  return 0;
}
