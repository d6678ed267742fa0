#pragma once
// Hand-built zip archives: well-formed by default, with a knob for each defect the strict
// reader must refuse.

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/cursor.hpp"
#include "qv/regole/zip/zip.hpp"

namespace qv::regole::test {

// Raw DEFLATE of `data`, its last `padding` bytes each flushed in a block of its own,
// which lengthens the stream without changing what it inflates to.
inline Bytes deflate_raw(ByteView data, int padding = 0) {
  auto flushed = std::min(data.size(), static_cast<std::size_t>(padding));
  z_stream s{};
  deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(compressBound(static_cast<uLong>(data.size())) + 64 + 16 * flushed);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size() - flushed);
  deflate(&s, Z_NO_FLUSH);
  for (std::size_t i = 0; i < flushed; ++i) {
    s.avail_in = 1;
    deflate(&s, Z_SYNC_FLUSH);
  }
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct Voce {
  std::string name;
  Bytes data;
  bool deflate = false;
  int padding = 0;  // see deflate_raw
  std::uint16_t flags = 0;
  bool descriptor = false;  // sizes after the data, with the descriptor's signature
  Bytes central_extra;
  std::optional<std::uint32_t> crc;                // both headers
  std::optional<std::uint32_t> uncompressed_size;  // both headers
  std::optional<std::uint16_t> local_flags;
  std::optional<std::uint16_t> method;
  std::optional<std::string> local_name;
  std::optional<std::uint32_t> local_crc;
  std::optional<std::uint32_t> local_offset;  // in the central header
  std::optional<std::uint32_t> central_compressed_size;
};

struct Archivio {
  std::vector<Voce> voci;
  Bytes prefix;
  Bytes between;  // after the last local record, before the directory
  Bytes suffix;
  std::string comment;
  bool zip64_locator = false;

  Bytes build() const {
    ByteWriter out;
    out.bytes(prefix);
    ByteWriter central;
    for (const auto& v : voci) {
      auto stored = v.deflate ? deflate_raw(v.data, v.padding) : v.data;
      auto crc = v.crc.value_or(static_cast<std::uint32_t>(crc32(0, v.data.data(), static_cast<uInt>(v.data.size()))));
      auto size = v.uncompressed_size.value_or(static_cast<std::uint32_t>(v.data.size()));
      auto compressed = static_cast<std::uint32_t>(stored.size());
      std::uint16_t method = v.method.value_or(v.deflate ? 8 : 0);
      std::uint16_t flags = static_cast<std::uint16_t>(v.flags | (v.descriptor ? 8 : 0));
      auto offset = static_cast<std::uint32_t>(out.size());
      auto local_name = v.local_name.value_or(v.name);
      out.u32_le(0x04034B50).u16_le(20).u16_le(v.local_flags.value_or(flags)).u16_le(method).u32_le(0);
      if (v.descriptor) {
        out.u32_le(0).u32_le(0).u32_le(0);
      } else {
        out.u32_le(v.local_crc.value_or(crc)).u32_le(compressed).u32_le(size);
      }
      out.u16_le(static_cast<std::uint16_t>(local_name.size())).u16_le(0).text(local_name).bytes(stored);
      if (v.descriptor) out.u32_le(0x08074B50).u32_le(crc).u32_le(compressed).u32_le(size);
      central.u32_le(0x02014B50).u16_le(20).u16_le(20).u16_le(flags).u16_le(method).u32_le(0).u32_le(crc);
      central.u32_le(v.central_compressed_size.value_or(compressed)).u32_le(size);
      central.u16_le(static_cast<std::uint16_t>(v.name.size())).u16_le(static_cast<std::uint16_t>(v.central_extra.size()));
      central.u16_le(0).u16_le(0).u16_le(0).u32_le(0).u32_le(v.local_offset.value_or(offset));
      central.text(v.name).bytes(v.central_extra);
    }
    out.bytes(between);
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    out.bytes(central.view());
    if (zip64_locator) out.u32_le(0x07064B50).u32_le(0).u64_le(0).u32_le(1);
    auto count = static_cast<std::uint16_t>(voci.size());
    out.u32_le(0x06054B50).u16_le(0).u16_le(0).u16_le(count).u16_le(count);
    out.u32_le(static_cast<std::uint32_t>(central.size())).u32_le(directory_offset);
    out.u16_le(static_cast<std::uint16_t>(comment.size())).text(comment);
    out.bytes(suffix);
    return out.finish();
  }
};

// The names the strict reading finds, none when it refuses the archive.
inline EntryNames entry_names(ByteView archive) {
  EntryNames names;
  if (auto directory = read_zip_directory(archive))
    for (const auto& entry : directory->entries) names.insert(entry.name);
  return names;
}

}  // namespace qv::regole::test
