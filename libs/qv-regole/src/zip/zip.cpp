/*
 * Reads zip archives held in memory under strict rules. read_zip_directory finds the single end
 * record, parses the central headers, indexes them by normalised name and checks that the local
 * records fill the archive up to the directory. locate_zip_entry then holds one local header
 * against its central one, and read_zip_entry expands the data and verifies size and CRC.
 * read_package_parts runs this chain over the parts it needs, while office_kind_of_names judges by
 * names alone.
 */
#include "qv/regole/zip/zip.hpp"

#include <algorithm>

#include "qv/crypto/cursor.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "zip/inflate.hpp"

namespace qv::regole {
namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64ExtraId = 1;
constexpr std::uint16_t kFlagEncrypted = 1;
constexpr std::uint16_t kFlagDataDescriptor = 1 << 3;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint32_t kSmallEntry = 65'536;
constexpr std::uint64_t kMaxRatio = 200;
constexpr std::size_t kPartsBudget = 4 * 1024 * 1024;
constexpr std::size_t kPartLimit = 1024 * 1024;
constexpr std::size_t kMaxRelationshipParts = 2'000;

// A little-endian field at a fixed offset of a structure; nothing past the archive's end.
std::optional<std::uint16_t> u16_at(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size()) return std::nullopt;
  return ByteReader(bytes.subspan(offset)).u16_le();
}

std::optional<std::uint32_t> u32_at(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size()) return std::nullopt;
  return ByteReader(bytes.subspan(offset)).u32_le();
}

bool signature_at(ByteView bytes, std::size_t offset, std::uint32_t signature) {
  return u32_at(bytes, offset) == signature;
}

struct EndRecord {
  std::size_t offset = 0;
  std::uint16_t entries_on_disk = 0;
  std::uint16_t total_entries = 0;
  std::uint32_t directory_size = 0;
  std::uint32_t directory_offset = 0;
  std::uint16_t comment_length = 0;
};

std::expected<EndRecord, ZipRefusal> find_end_record(ByteView archive) {
  if (archive.size() < kEndRecordSize) return std::unexpected(ZipRefusal::Malformed);
  std::size_t window_start = archive.size() - std::min(archive.size(), kZipTailWindow);
  std::optional<std::size_t> found;
  for (std::size_t offset = window_start; offset + kEndRecordSize <= archive.size(); ++offset) {
    if (!signature_at(archive, offset, kEndRecordSignature)) continue;
    // A second signature anywhere in the window, even inside a comment, leaves two candidate
    // directories, so neither is chosen.
    if (found) return std::unexpected(ZipRefusal::Malformed);
    found = offset;
  }
  if (!found) return std::unexpected(ZipRefusal::Malformed);
  // Skips the signature and two disk numbers, 8 bytes; the fields read next take 14, which makes
  // the 22 the loop made sure of, so each dereference holds. Braces evaluate left to right, which
  // keeps the reads in order.
  ByteReader r(archive.subspan(*found + 8));
  EndRecord end{*found, *r.u16_le(), *r.u16_le(), *r.u32_le(), *r.u32_le(), *r.u16_le()};
  // All ones in a field means the real value sits in a Zip64 record, which is not read here.
  if (end.entries_on_disk == 0xFFFF || end.total_entries == 0xFFFF || end.directory_size == 0xFFFFFFFF ||
      end.directory_offset == 0xFFFFFFFF)
    return std::unexpected(ZipRefusal::Zip64);
  // The Zip64 locator is 20 bytes long and stands right before the end record, so it shows even
  // when the fields hold ordinary values.
  if (end.offset >= 20 && signature_at(archive, end.offset - 20, kZip64LocatorSignature))
    return std::unexpected(ZipRefusal::Zip64);
  // The directory must end where the end record starts, and the record with its comment where the
  // archive ends: a directory of 50 bytes at 100 needs the record at 150 and, without a comment,
  // an archive of 172 bytes. A size of at least 1 rules out empty archives. The sum is taken in 64
  // bits so it cannot wrap.
  bool consistent = end.entries_on_disk == end.total_entries && end.directory_size >= 1 &&
                    end.directory_size <= kMaxCentralDirectory &&
                    end.offset + kEndRecordSize + end.comment_length == archive.size() &&
                    std::uint64_t{end.directory_offset} + end.directory_size == end.offset;
  if (!consistent) return std::unexpected(ZipRefusal::Malformed);
  return end;
}

bool extra_field_has_zip64(ByteView extra) {
  ByteReader r(extra);
  while (r.remaining() >= 4) {
    auto id = *r.u16_le();
    auto size = *r.u16_le();
    if (id == kZip64ExtraId) return true;
    if (!r.take(size)) return false;
  }
  return false;
}

std::expected<std::vector<ZipEntry>, ZipRefusal> read_central_headers(ByteView directory, std::uint16_t total) {
  std::vector<ZipEntry> entries;
  std::size_t pos = 0;
  // A whole fixed header must remain before each turn, so the dereferences below hold. pos may
  // have passed the end, since the comment length is added unchecked, hence the test before the
  // subtraction.
  while (entries.size() < total && pos <= directory.size() && directory.size() - pos >= kCentralHeaderSize) {
    auto header = directory.subspan(pos);
    if (!signature_at(header, 0, kCentralHeaderSignature)) return std::unexpected(ZipRefusal::Malformed);
    ZipEntry entry;
    entry.flags = *u16_at(header, 8);
    entry.method = *u16_at(header, 10);
    entry.crc32 = *u32_at(header, 16);
    entry.compressed_size = *u32_at(header, 20);
    entry.uncompressed_size = *u32_at(header, 24);
    std::size_t name_length = *u16_at(header, 28);
    std::size_t extra_length = *u16_at(header, 30);
    std::size_t comment_length = *u16_at(header, 32);
    auto disk_start = *u16_at(header, 34);
    entry.local_header_offset = *u32_at(header, 42);
    ByteReader r(header.subspan(kCentralHeaderSize));
    auto name = r.take(name_length);
    if (!name) return std::unexpected(ZipRefusal::Malformed);
    auto extra = r.take(extra_length);
    if (!extra) return std::unexpected(ZipRefusal::Malformed);
    if (entry.compressed_size == 0xFFFFFFFF || entry.uncompressed_size == 0xFFFFFFFF ||
        entry.local_header_offset == 0xFFFFFFFF || disk_start == 0xFFFF)
      return std::unexpected(ZipRefusal::Zip64);
    if (extra_field_has_zip64(*extra)) return std::unexpected(ZipRefusal::Zip64);
    // The bytes are kept as stored for comparison with the local header, because lossy decoding
    // can make different names equal.
    entry.raw_name.assign(name->begin(), name->end());
    entry.name = decode_utf8_lossy(*name);
    entries.push_back(std::move(entry));
    pos += kCentralHeaderSize + name_length + extra_length + comment_length;
  }
  // Catches too few headers, bytes left after the last one, and a comment that runs past the end.
  if (entries.size() != total || pos != directory.size()) return std::unexpected(ZipRefusal::Malformed);
  return entries;
}

// Half-open range of one local record: header, name, extra field, data and, if flagged, the data
// descriptor.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

bool descriptor_matches(ByteView archive, std::uint64_t offset, const ZipEntry& entry) {
  if (offset + 12 > archive.size()) return false;
  ByteReader r(archive.subspan(offset, 12));
  return r.u32_le() == entry.crc32 && r.u32_le() == entry.compressed_size && r.u32_le() == entry.uncompressed_size;
}

std::expected<Span, ZipRefusal> local_record_span(ByteView archive, const ZipEntry& entry) {
  const auto mismatch = std::unexpected(ZipRefusal::LocalMismatch);
  std::uint64_t start = entry.local_header_offset;
  if (start + kLocalHeaderSize > archive.size() || !signature_at(archive, start, kLocalHeaderSignature)) return mismatch;
  auto header = archive.subspan(start);
  auto flags = *u16_at(header, 6);
  if ((flags & kFlagDataDescriptor) != (entry.flags & kFlagDataDescriptor)) return mismatch;
  std::uint64_t data_end = start + kLocalHeaderSize + *u16_at(header, 26) + *u16_at(header, 28) + entry.compressed_size;
  if (data_end > archive.size()) return mismatch;
  if (!(flags & kFlagDataDescriptor)) return Span{start, data_end};
  if (data_end + 4 > archive.size()) return mismatch;
  // The descriptor's signature is optional, so the record ends 16 or 12 bytes after the data.
  // Matching the values as well means a CRC that happens to equal the signature still falls
  // through to the shorter form.
  if (signature_at(archive, data_end, kDataDescriptorSignature) && descriptor_matches(archive, data_end + 4, entry))
    return Span{start, data_end + 16};
  if (descriptor_matches(archive, data_end, entry)) return Span{start, data_end + 12};
  return mismatch;
}

// Sorted by start, the records must run from byte 0 to the directory without gap or overlap. With
// the directory at 95, spans 0 to 40 and 40 to 95 pass, while a second span starting at 41 is
// refused; so is a local record shared by two entries.
std::expected<void, ZipRefusal> check_local_records_tile(ByteView archive, const std::vector<ZipEntry>& entries,
                                                         std::uint32_t directory_offset) {
  std::vector<Span> spans;
  for (const auto& entry : entries) {
    auto span = local_record_span(archive, entry);
    if (!span) return std::unexpected(span.error());
    spans.push_back(*span);
  }
  std::ranges::sort(spans, {}, &Span::start);
  std::uint64_t next = 0;
  for (const auto& span : spans) {
    if (span.start != next) return std::unexpected(ZipRefusal::Malformed);
    next = span.end;
  }
  if (next != directory_offset) return std::unexpected(ZipRefusal::Malformed);
  return {};
}

std::optional<std::uint8_t> hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

// Gives the key under which names count as the same. Escapes are decoded once, before slashes are
// unified, so "%5C" also ends as a slash while "%252e" stops at "%2e". A percent sign without two
// hex digits stays as it is. "\Word%2FDocument.xml" becomes "word/document.xml".
std::string normalize_zip_name(ByteView name) {
  Bytes decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size()) {
      auto high = hex_value(name[i + 1]);
      auto low = hex_value(name[i + 2]);
      if (high && low) {
        decoded.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(name[i]);
  }
  auto text = decode_utf8_lossy(decoded);
  std::ranges::replace(text, '\\', '/');
  auto start = text.find_first_not_of('/');
  return lower_full(start == std::string::npos ? std::string_view{} : std::string_view(text).substr(start));
}

std::expected<ZipDirectory, ZipRefusal> read_zip_directory(ByteView archive) {
  auto end = find_end_record(archive);
  if (!end) return std::unexpected(end.error());
  auto entries = read_central_headers(archive.subspan(end->directory_offset, end->directory_size), end->total_entries);
  if (!entries) return std::unexpected(entries.error());
  ZipDirectory directory{std::move(*entries), archive, {}};
  // Names are unique by key, not by spelling: "A.txt" and "a.txt" together refuse the archive.
  for (std::size_t i = 0; i < directory.entries.size(); ++i)
    if (!directory.by_normalized_name.emplace(normalize_zip_name(directory.entries[i].raw_name), i).second)
      return std::unexpected(ZipRefusal::DuplicateName);
  if (auto tiled = check_local_records_tile(archive, directory.entries, end->directory_offset); !tiled)
    return std::unexpected(tiled.error());
  return directory;
}

std::expected<LocatedEntry, ZipRefusal> locate_zip_entry(const ZipDirectory& directory, std::string_view name) {
  auto found = directory.by_normalized_name.find(normalize_zip_name(as_bytes(name)));
  if (found == directory.by_normalized_name.end()) return std::unexpected(ZipRefusal::Missing);
  const auto& entry = directory.entries[found->second];
  if (entry.flags & kFlagEncrypted) return std::unexpected(ZipRefusal::Encrypted);
  if (entry.method != kMethodStored && entry.method != kMethodDeflate)
    return std::unexpected(ZipRefusal::UnsupportedMethod);
  const auto mismatch = std::unexpected(ZipRefusal::LocalMismatch);
  auto archive = directory.archive;
  std::uint64_t start = entry.local_header_offset;
  if (start + 8 > archive.size() || !signature_at(archive, start, kLocalHeaderSignature)) return mismatch;
  auto header = archive.subspan(start);
  auto flags = *u16_at(header, 6);
  if (flags & kFlagEncrypted) return std::unexpected(ZipRefusal::Encrypted);
  if (header.size() < kLocalHeaderSize) return mismatch;
  // From offset 8 to the header's end are 22 bytes, exactly what the fields up to extra_length
  // consume, so the dereferences hold.
  ByteReader r(header.subspan(8));
  auto method = *r.u16_le();
  r.take(4);  // modification time and date
  auto crc = *r.u32_le();
  auto compressed_size = *r.u32_le();
  auto uncompressed_size = *r.u32_le();
  auto name_length = *r.u16_le();
  auto extra_length = *r.u16_le();
  bool descriptor = flags & kFlagDataDescriptor;
  if (descriptor != bool(entry.flags & kFlagDataDescriptor) || method != entry.method) return mismatch;
  // With a data descriptor the local fields may be zero, the true values following the data;
  // check_local_records_tile has compared those.
  if (!descriptor && (crc != entry.crc32 || compressed_size != entry.compressed_size ||
                      uncompressed_size != entry.uncompressed_size))
    return mismatch;
  auto local_name = r.take(name_length);
  if (!local_name || !std::ranges::equal(*local_name, entry.raw_name) || !r.take(extra_length)) return mismatch;
  auto data = r.take(entry.compressed_size);
  if (!data) return mismatch;
  if (entry.method == kMethodStored && entry.compressed_size != entry.uncompressed_size) return mismatch;
  return LocatedEntry{entry.name,         start + kLocalHeaderSize + name_length + extra_length,
                      *data,              entry.uncompressed_size,
                      entry.crc32,        entry.method == kMethodDeflate};
}

std::optional<Bytes> read_zip_entry(const LocatedEntry& entry, std::size_t limit) {
  if (entry.uncompressed_size > limit) return std::nullopt;
  // Above 65,536 bytes the declared size may be at most 200 times the compressed one: 1,000 bytes
  // may give 200,000.
  if (entry.uncompressed_size > kSmallEntry && entry.uncompressed_size > kMaxRatio * entry.compressed.size())
    return std::nullopt;
  std::optional<Bytes> bytes;
  if (entry.deflated) {
    // The extra byte lets inflate_whole see the stream's end, and a stream one byte too long comes
    // out whole and fails the size check below.
    bytes = detail::inflate_whole(entry.compressed, std::size_t{entry.uncompressed_size} + 1);
  } else {
    bytes.emplace(entry.compressed.begin(), entry.compressed.end());
  }
  if (!bytes || bytes->size() != entry.uncompressed_size || detail::zip_crc32(*bytes) != entry.crc32)
    return std::nullopt;
  return bytes;
}

std::optional<PackageParts> read_package_parts(ByteView archive, const EntryNames& names) {
  auto directory = read_zip_directory(archive);
  if (!directory) return std::nullopt;
  EntryNames read_names;
  for (const auto& entry : directory->entries) read_names.insert(entry.name);
  if (read_names != names) return std::nullopt;
  // Shared by all parts read: once 3.5 MiB are used, the next may hold at most 512 KiB. A part
  // over its limit fails the whole call instead of being left out.
  std::size_t budget = kPartsBudget;
  std::optional<Bytes> content_types;
  std::vector<RelationshipPart> relationships;
  for (const auto& entry : directory->entries) {
    auto normalized = normalize_zip_name(entry.raw_name);
    bool is_content_types = normalized == "[content_types].xml";
    if (!is_content_types && !normalized.ends_with(".rels")) continue;
    if (!is_content_types && relationships.size() == kMaxRelationshipParts) return std::nullopt;
    // The raw name yields the very key the directory was indexed by; the decoded one might not.
    auto located = locate_zip_entry(*directory, as_text(entry.raw_name));
    if (!located) return std::nullopt;
    auto bytes = read_zip_entry(*located, std::min(budget, kPartLimit));
    if (!bytes) return std::nullopt;
    budget -= bytes->size();
    if (is_content_types) {
      content_types = std::move(*bytes);
    } else {
      relationships.push_back({entry.name, std::move(*bytes)});
    }
  }
  if (!content_types) return std::nullopt;
  return PackageParts{std::move(*content_types), std::move(relationships)};
}

// One name typical of a program package vetoes the kind whatever else is there, and that test
// ignores case while the office part names must match exactly. If several main parts are present,
// docx wins over xlsx and xlsx over pptx.
std::optional<std::string_view> office_kind_of_names(const EntryNames& names) {
  if (names.empty()) return std::nullopt;
  bool word = false, workbook = false, presentation = false, content_types = false;
  for (const auto& name : names) {
    auto lowered = lower_full(name);
    if (lowered == "classes.dex" || lowered == "androidmanifest.xml" || lowered.starts_with("payload/") ||
        lowered.find(".app/") != std::string::npos)
      return std::nullopt;
    word |= name == "word/document.xml";
    workbook |= name == "xl/workbook.xml";
    presentation |= name == "ppt/presentation.xml";
    content_types |= name == "[Content_Types].xml";
  }
  if (!content_types) return std::nullopt;
  if (word) return "docx";
  if (workbook) return "xlsx";
  if (presentation) return "pptx";
  return std::nullopt;
}

std::optional<ByteView> read_exact_at(ByteView archive, std::size_t offset, std::size_t count) {
  // Comparing count with what is left avoids offset + count, which could wrap; the first test
  // keeps the subtraction valid.
  if (offset > archive.size() || archive.size() - offset < count) return std::nullopt;
  return archive.subspan(offset, count);
}

}  // namespace qv::regole
