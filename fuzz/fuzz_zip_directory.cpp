// Received files are looked into as zip archives before they open.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qv/regole/apertura/apertura.hpp"
#include "qv/regole/zip/zip.hpp"

namespace {

// Mutates zip archives and reads them through the directory, entry and package readers. After most
// mutations the custom mutator walks the central directory, unpacks each entry it can find and
// writes matching sums back, so that changed contents get past the checksum and reach the code
// behind it. The entry point then lists the entries, reads each one by name, and passes the
// collected names on to the package reader.
constexpr std::uint32_t kCentralEnd = 0x06054b50;
constexpr std::uint32_t kCentralEntry = 0x02014b50;
constexpr std::uint32_t kLocalEntry = 0x04034b50;
constexpr std::size_t kInflateLimit = 1 << 20;

// Zip numbers are little-endian: bytes 50 4B give 0x4B50. There is no bounds check here, so
// callers must first make sure the bytes exist.
std::uint32_t u16_at(const std::uint8_t* data, std::size_t at) { return data[at] | data[at + 1] << 8; }
std::uint32_t u32_at(const std::uint8_t* data, std::size_t at) {
  return u16_at(data, at) | static_cast<std::uint32_t>(u16_at(data, at + 2)) << 16;
}
void put_u32(std::uint8_t* data, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The entry's bytes as its method gives them, within the limit.
std::optional<std::vector<std::uint8_t>> content_of(const std::uint8_t* packed, std::size_t size, std::uint32_t method) {
  if (method == 0) return std::vector<std::uint8_t>(packed, packed + size);
  if (method != 8) return std::nullopt;
  z_stream z{};
  // Negative window bits mean raw deflate, which is how zip stores it, with no zlib header or
  // trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out(kInflateLimit);
  z.next_in = const_cast<std::uint8_t*>(packed);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int end = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  // Truncated data, or contents larger than the output buffer, never reach the stream's end; such
  // an entry keeps the sums it had.
  if (end != Z_STREAM_END) return std::nullopt;
  return out;
}

// A mutated entry would stop at its CRC and size: both are written anew, in the central
// directory and the local header, for every entry whose bytes can be found and inflated.
void recompute_crcs(std::uint8_t* data, std::size_t size) {
  // The end record is 22 bytes without its comment; anything shorter has none, and size - 22 would
  // wrap.
  if (size < 22) return;
  std::size_t end = size - 22;
  // Searches backwards from the last place the record fits, so the one nearest the end wins.
  while (u32_at(data, end) != kCentralEnd) {
    if (end == 0 || size - end > qv::regole::kZipTailWindow) return;
    --end;
  }
  const std::size_t count = u16_at(data, end + 10);
  std::size_t at = u32_at(data, end + 16);
  for (std::size_t n = 0; n < count; ++n) {
    if (at + 46 > size || u32_at(data, at) != kCentralEntry) return;
    const std::uint32_t method = u16_at(data, at + 10);
    const std::size_t packed_size = u32_at(data, at + 20);
    const std::size_t local = u32_at(data, at + 42);
    // The fixed 46 bytes are followed by name, extra field and comment: a name of 8 with nothing
    // else puts the next entry 54 bytes on.
    const std::size_t next = at + 46 + u16_at(data, at + 28) + u16_at(data, at + 30) + u16_at(data, at + 32);
    if (local + 30 <= size && u32_at(data, local) == kLocalEntry) {
      // The local header has its own name and extra lengths, which can differ from the
      // directory's.
      const std::size_t start = local + 30 + u16_at(data, local + 26) + u16_at(data, local + 28);
      // Testing start first keeps size - start from wrapping.
      if (start <= size && packed_size <= size - start) {
        if (auto content = content_of(data + start, packed_size, method)) {
          const auto crc = static_cast<std::uint32_t>(crc32(0, content->data(), static_cast<uInt>(content->size())));
          const auto length = static_cast<std::uint32_t>(content->size());
          put_u32(data, at + 16, crc);
          put_u32(data, at + 24, length);
          put_u32(data, local + 14, crc);
          put_u32(data, local + 22, length);
        }
      }
    }
    at = next;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                                unsigned int seed) {
  // Mutation comes first, since sums written before it would be stale; the repair works in place
  // and leaves the size alone.
  size = LLVMFuzzerMutate(data, size, max_size);
  // One mutation in four keeps the sums it left, so that their checks are fuzzed too.
  if (seed % 4 != 0) recompute_crcs(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView bytes(data, size);
  if (auto directory = qv::regole::read_zip_directory(bytes)) {
    qv::regole::EntryNames names;
    for (const auto& entry : directory->entries) {
      names.insert(entry.name);
      // Looked up by name rather than taken from the entry in hand, so repeated names go through
      // the lookup as well.
      if (auto located = qv::regole::locate_zip_entry(*directory, entry.name)) (void)qv::regole::read_zip_entry(*located, 1 << 20);
    }
    (void)qv::regole::read_package_parts(bytes, names);
  }
  (void)qv::regole::quick_directory_scan(bytes);
  (void)qv::regole::judge_file_opening("docx", bytes);
  return 0;
}
