#pragma once
// The strict in-memory zip reader: one unambiguous reading of an archive held whole in
// memory, or a refusal. It never writes and never extracts to disk.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv::regole {

inline constexpr std::size_t kZipTailWindow = 22 + 65'535;
inline constexpr std::uint32_t kMaxCentralDirectory = 8 * 1024 * 1024;

enum class ZipRefusal : std::uint8_t { Malformed, Zip64, DuplicateName, Missing, Encrypted, UnsupportedMethod, LocalMismatch };

struct ZipEntry {
  std::string name;  // UTF-8, ill-formed sequences replaced
  Bytes raw_name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t local_header_offset = 0;
};

// Refers to the archive's bytes, which the caller keeps alive.
struct ZipDirectory {
  std::vector<ZipEntry> entries;
  ByteView archive;
  std::map<std::string, std::size_t> by_normalized_name;
};

struct LocatedEntry {
  std::string name;
  std::size_t data_offset = 0;
  ByteView compressed;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t crc32 = 0;
  bool deflated = false;
};

// Entry names decoded as in ZipEntry, ordered by their bytes.
using EntryNames = std::set<std::string>;

struct RelationshipPart {
  std::string name;  // as stored, decoded, not normalised
  Bytes bytes;
};

struct PackageParts {
  Bytes content_types;
  std::vector<RelationshipPart> relationships;
};

[[nodiscard]] std::expected<ZipDirectory, ZipRefusal> read_zip_directory(ByteView archive);
// Percent escapes decoded, UTF-8 decoded, "\" read as "/", leading "/" dropped, lower-cased.
std::string normalize_zip_name(ByteView name);
[[nodiscard]] std::expected<LocatedEntry, ZipRefusal> locate_zip_entry(const ZipDirectory& directory, std::string_view name);
// The entry's bytes when they inflate to exactly the declared size and CRC within `limit`.
std::optional<Bytes> read_zip_entry(const LocatedEntry& entry, std::size_t limit);
// The content-types and relationship parts, read only when this reading's entry names are
// exactly `names`, the set the caller based its decisions on.
std::optional<PackageParts> read_package_parts(ByteView archive, const EntryNames& names);
// "docx", "xlsx", "pptx", or nothing (application packages included).
std::optional<std::string_view> office_kind_of_names(const EntryNames& names);
std::optional<ByteView> read_exact_at(ByteView archive, std::size_t offset, std::size_t count);

}  // namespace qv::regole
