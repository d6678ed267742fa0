/*
 * Expands raw DEFLATE data into memory in steps of at most 64 KiB and computes checksums. Inflater
 * holds the zlib state, so every way out of inflate_whole releases it. The buffer grows until the
 * stream ends or the cap is met.
 */
#include "zip/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace qv::regole::detail {
namespace {

constexpr std::size_t kOutputStep = 64 * 1024;

class Inflater {
 public:
  // A negative window size tells zlib to expect no header or trailer.
  Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::optional<Bytes> inflate_whole(ByteView compressed, std::size_t cap) {
  if (compressed.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  Inflater inflater;
  if (!inflater.ready()) return std::nullopt;
  auto& s = inflater.stream();
  s.next_in = const_cast<Bytef*>(compressed.data());
  s.avail_in = static_cast<uInt>(compressed.size());
  Bytes out;
  for (;;) {
    // A stream can fill its room before it reports its end, so a caller that knows the size passes
    // one byte more, as read_zip_entry does.
    if (out.size() == cap) return std::nullopt;
    auto produced = out.size();
    auto room = std::min(kOutputStep, cap - produced);
    out.resize(produced + room);
    s.next_out = out.data() + produced;
    s.avail_out = static_cast<uInt>(room);
    int rc = inflate(&s, Z_NO_FLUSH);
    out.resize(produced + room - s.avail_out);
    if (rc == Z_STREAM_END) break;
    // More output room is the only thing that may still help.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || s.avail_out != 0) return std::nullopt;
  }
  if (s.avail_in != 0) return std::nullopt;
  return out;
}

std::uint32_t zip_crc32(ByteView bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    // zlib takes the length as uInt, so longer input goes in pieces that carry the checksum on.
    auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes.data() + done, n);
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace qv::regole::detail
