/*
 * Checks the ZIP reader on archives from Python's zipfile and on archives built in memory with one
 * field altered. Reading goes in three steps: the directory is read and checked as a whole, an
 * entry is located by name, then its data is unpacked under a size limit. Each step has its own
 * refusals, so the tests stop at the step they are about. The last tests cover name normalization,
 * the parts of an office package and exact reads.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "costruttore_zip.hpp"
#include "qv/regole/zip/zip.hpp"
#include "strumenti.hpp"

namespace qv::regole {
namespace {

using test::Archivio;
using test::Voce;

Voce stored(std::string name, std::string data = "dati") { return Voce{.name = std::move(name), .data = to_bytes(data)}; }

Voce deflated(std::string name, Bytes data) { return Voce{.name = std::move(name), .data = std::move(data), .deflate = true}; }

std::expected<ZipDirectory, ZipRefusal> read(const Bytes& archive) { return read_zip_directory(archive); }

// A missing entry, a refused header and refused data all come back as nullopt, so tests that need
// the reason call locate_zip_entry themselves. The default limit is 1,048,576 bytes.
std::optional<Bytes> read_entry(const ZipDirectory& directory, std::string_view name, std::size_t limit = 1 << 20) {
  auto located = locate_zip_entry(directory, name);
  if (!located) return std::nullopt;
  return read_zip_entry(*located, limit);
}

// Archives written by Python's zipfile: stored and deflated entries, a folder entry, a
// comment, and data descriptors.
TEST(ReadZipDirectory, ReadsArchivesOfAnIndependentWriter) {
  test::ScratchFolder folder;
  // The script writes the archives into the scratch folder, so it has to run before the reads
  // below.
  test::run_command(fmt::format("{} '{}/zip/archivi_di_prova.py' '{}' 2>&1", QV_PYTHON, QV_REGOLE_TESTS, folder.path().string()));

  auto simple = folder.read("semplice.zip");
  auto directory = read_zip_directory(simple);
  ASSERT_TRUE(directory) << static_cast<int>(directory.error());
  ASSERT_EQ(directory->entries.size(), 3u);
  EXPECT_EQ(directory->entries[1].name, "cartella/dati.txt");
  EXPECT_EQ(directory->entries[1].method, 8);
  EXPECT_EQ(read_entry(*directory, "leggimi.txt"), to_bytes("ciao, mondo\n"));
  // Lookup ignores case and takes a backslash for a slash, so this finds cartella/dati.txt.
  auto text = read_entry(*directory, "CARTELLA\\dati.txt");
  ASSERT_TRUE(text);
  EXPECT_TRUE(as_text(*text).starts_with("riga 0 di un testo da comprimere\nriga 1"));
  // A folder entry is present with no data: the result is empty bytes, not nullopt.
  EXPECT_EQ(read_entry(*directory, "cartella/"), Bytes{});

  auto commented = folder.read("commento.zip");
  ASSERT_TRUE(read_zip_directory(commented));

  auto streamed = folder.read("descrittore.zip");
  auto with_descriptors = read_zip_directory(streamed);
  ASSERT_TRUE(with_descriptors) << static_cast<int>(with_descriptors.error());
  // Flag 8 says that the sizes and CRC follow the data in a descriptor, so the local header cannot
  // be relied on for them.
  EXPECT_EQ(with_descriptors->entries[0].flags & 8, 8);
  ASSERT_TRUE(read_entry(*with_descriptors, "flusso.txt"));
  EXPECT_EQ(read_entry(*with_descriptors, "vuoto.txt"), Bytes{});
}

TEST(ReadZipDirectory, RefusesEveryAmbiguousReading) {
  // Starts from the same valid pair of entries, one stored and one deflated, and applies the row's
  // change before building.
  auto with = [](auto change) {
    Archivio a{.voci = {stored("a.txt"), deflated("b.txt", to_bytes(std::string(300, 'b')))}};
    change(a);
    return a.build();
  };
  // A little-endian extra field header: id 1, which ZIP assigns to Zip64, and a length of zero.
  // The id alone is enough for the refusal.
  auto zip64_block = Bytes{0x01, 0x00, 0x00, 0x00};
  // An end record takes at least 22 bytes, so 21 cannot hold one. The planted comment has its
  // signature followed by 30 more bytes, enough for a second whole record. The duplicate rows
  // differ only until their names are normalized: %61.xml becomes a.xml.
  const std::vector<std::tuple<std::string, Bytes, ZipRefusal>> cases = {
      {"shorter than an end record", Bytes(21, 0), ZipRefusal::Malformed},
      {"no end record", Bytes(100, 0), ZipRefusal::Malformed},
      {"two end records", with([](Archivio& a) { a.comment = "PK\x05\x06" + std::string(30, '-'); }), ZipRefusal::Malformed},
      {"no entries", Archivio{}.build(), ZipRefusal::Malformed},
      {"zip64 extra block", with([&](Archivio& a) { a.voci[0].central_extra = zip64_block; }), ZipRefusal::Zip64},
      {"zip64 size", with([](Archivio& a) { a.voci[1].uncompressed_size = 0xFFFFFFFF; }), ZipRefusal::Zip64},
      {"zip64 locator", with([](Archivio& a) { a.zip64_locator = true; }), ZipRefusal::Zip64},
      {"leading bytes", with([](Archivio& a) { a.prefix = to_bytes("MZ head"); }), ZipRefusal::Malformed},
      {"trailing byte", with([](Archivio& a) { a.suffix = {0}; }), ZipRefusal::Malformed},
      {"gap before the directory", with([](Archivio& a) { a.between = {0}; }), ZipRefusal::Malformed},
      {"overlapping records", with([](Archivio& a) { a.voci[1].local_offset = 0; }), ZipRefusal::Malformed},
      {"case and backslash", with([](Archivio& a) { a.voci = {stored("Docs/A.xml"), stored("docs\\a.xml")}; }),
       ZipRefusal::DuplicateName},
      {"leading slash", with([](Archivio& a) { a.voci = {stored("a.xml"), stored("/a.xml")}; }), ZipRefusal::DuplicateName},
      {"percent escape", with([](Archivio& a) { a.voci = {stored("a.xml"), stored("%61.xml")}; }), ZipRefusal::DuplicateName},
      {"same name twice", with([](Archivio& a) { a.voci = {stored("a.xml"), stored("a.xml")}; }), ZipRefusal::DuplicateName},
      {"descriptor flag differs", with([](Archivio& a) { a.voci[0].local_flags = 8; }), ZipRefusal::LocalMismatch},
      {"offset past the end", with([](Archivio& a) { a.voci[1].local_offset = 1'000'000; }), ZipRefusal::LocalMismatch},
      {"data past the end", with([](Archivio& a) { a.voci[1].central_compressed_size = 1'000'000; }),
       ZipRefusal::LocalMismatch},
  };
  for (const auto& [what, archive, refusal] : cases) {
    auto result = read_zip_directory(archive);
    // ASSERT leaves the test here on an unexpected success, since error() must not be called on a
    // result that holds a value.
    ASSERT_FALSE(result) << what;
    EXPECT_EQ(result.error(), refusal) << what;
  }
  // The unchanged archive is accepted, which shows that the refusals above come from the changes
  // and not from the base.
  EXPECT_TRUE(read(with([](Archivio&) {})));
}

TEST(LocateZipEntry, ChecksTheLocalHeaderAgainstTheCentralOne) {
  auto with = [](auto change) {
    Archivio a{.voci = {stored("a.txt")}};
    change(a.voci[0]);
    return a.build();
  };
  // The directory must still read in these rows; the refusal comes only when the entry is located.
  // A changed local name or CRC is therefore found later than a changed descriptor flag, which the
  // directory check above already refuses.
  const std::vector<std::tuple<std::string, Bytes, ZipRefusal>> cases = {
      {"encrypted", with([](Voce& v) { v.flags = 1; }), ZipRefusal::Encrypted},
      {"encrypted locally", with([](Voce& v) { v.local_flags = 1; }), ZipRefusal::Encrypted},
      {"bzip2", with([](Voce& v) { v.method = 12; }), ZipRefusal::UnsupportedMethod},
      {"other local name", with([](Voce& v) { v.local_name = "b.txt"; }), ZipRefusal::LocalMismatch},
      {"other local crc", with([](Voce& v) { v.local_crc = 7; }), ZipRefusal::LocalMismatch},
      {"stored sizes differ", with([](Voce& v) { v.uncompressed_size = 5; }), ZipRefusal::LocalMismatch},
  };
  for (const auto& [what, archive, refusal] : cases) {
    auto directory = read(archive);
    ASSERT_TRUE(directory) << what;
    auto located = locate_zip_entry(*directory, "a.txt");
    ASSERT_FALSE(located) << what;
    EXPECT_EQ(located.error(), refusal) << what;
  }
  auto plain = with([](Voce&) {});
  auto directory = read(plain);
  // The directory read well, so an absent name has its own refusal, Missing, apart from those for
  // a damaged entry.
  EXPECT_EQ(locate_zip_entry(*directory, "b.txt").error(), ZipRefusal::Missing);
  EXPECT_EQ(read_entry(*directory, "A.TXT"), to_bytes("dati"));
}

TEST(ReadZipEntry, SizeCrcAndRatio) {
  const auto text = to_bytes(std::string(1000, 'x') + "fine");
  // EXPECT is used because ASSERT cannot return from a lambda that yields a value. It also keeps a
  // refused directory from passing as a refused entry, as both give nullopt.
  auto entry = [&](auto change) {
    Archivio a{.voci = {deflated("a.txt", text)}};
    change(a.voci[0]);
    auto archive = a.build();
    auto directory = read(archive);
    EXPECT_TRUE(directory);
    return directory ? read_entry(*directory, "a.txt") : std::nullopt;
  };
  EXPECT_EQ(entry([](Voce&) {}), text);
  EXPECT_FALSE(entry([](Voce& v) { v.crc = 1; }));
  // The text is 1,004 bytes long. Declaring 1,003 here or 1,005 below is refused, so the unpacked
  // length must match exactly in both directions.
  EXPECT_FALSE(entry([&](Voce& v) { v.uncompressed_size = static_cast<std::uint32_t>(text.size() - 1); }));
  EXPECT_FALSE(entry([&](Voce& v) { v.uncompressed_size = static_cast<std::uint32_t>(text.size() + 1); }));

  Archivio a{.voci = {deflated("a.txt", text)}};
  auto archive = a.build();
  auto directory = read(archive);
  // The limit is inclusive: 1,004 bytes pass under a limit of 1,004 and fail under 1,003.
  EXPECT_TRUE(read_entry(*directory, "a.txt", text.size()));
  EXPECT_FALSE(read_entry(*directory, "a.txt", text.size() - 1));
}

// Zeros whose stream is lengthened by flushed blocks to exactly 1/200 of their size; one
// flushed block fewer is a ratio above 200.
TEST(ReadZipEntry, RatioOfExactlyTwoHundredIsRead) {
  // Steps of 200 keep size / 200 whole: 100,000 zeros need a stream of exactly 500 bytes. The
  // search ends at the first size and padding that meet the target.
  for (std::size_t size = 100'000; size < 120'000; size += 200) {
    Bytes zeros(size, 0);
    for (int padding = 1; padding < 200; ++padding) {
      auto length = test::deflate_raw(zeros, padding).size();
      // More padding only lengthens the stream, so once past the target this size cannot match.
      if (length > size / 200) break;
      if (length != size / 200) continue;
      auto archive_of = [&](int blocks) {
        return Archivio{.voci = {Voce{.name = "z", .data = zeros, .deflate = true, .padding = blocks}}}.build();
      };
      auto at_limit = archive_of(padding);
      // Padding starts at 1, so one block fewer is still a valid count.
      auto beyond = archive_of(padding - 1);
      EXPECT_TRUE(read_entry(*read(at_limit), "z"));
      EXPECT_FALSE(read_entry(*read(beyond), "z"));
      // A shorter run of 65,536 zeros is read with no padding at all.
      auto small = Archivio{.voci = {deflated("s", Bytes(65'536, 0))}}.build();
      EXPECT_TRUE(read_entry(*read(small), "s"));
      return;
    }
  }
  // Without this failure the test would pass having checked nothing when no length matches.
  FAIL() << "no padding gave a ratio of exactly 200";
}

TEST(NormalizeZipName, Table) {
  // Escapes are decoded before leading slashes are dropped and case is folded: %2Fa%2f%4 becomes
  // /a/%4, then a/%4. An incomplete or non-hexadecimal escape stays as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Docs\\A.XML", "docs/a.xml"},
      {"//a", "a"},
      {"%2Fa%2f%4", "a/%4"},
      {"%zz", "%zz"},
      {"\xff" "b", "\ufffd" "b"},
      {"%C3%88", "\u00e8"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(normalize_zip_name(as_bytes(name)), expected) << name;
}

TEST(ReadPackageParts, ContentTypesAndRelationships) {
  auto names_of = [](const Bytes& archive) { return test::entry_names(archive); };
  auto archive = Archivio{.voci = {stored("[CONTENT_TYPES].XML", "<Types/>"), stored("_rels/.rels", "<r/>"),
                                   stored("word/document.xml"), stored("word/_rels/document.xml.rels", "<d/>")}}
                     .build();
  auto parts = read_package_parts(archive, names_of(archive));
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->content_types, to_bytes("<Types/>"));
  ASSERT_EQ(parts->relationships.size(), 2u);
  EXPECT_EQ(parts->relationships[1].name, "word/_rels/document.xml.rels");
  // The parts were found under an upper-case name, but the office kind compares names exactly and
  // has no document part to match that spelling of the content types.
  EXPECT_EQ(office_kind_of_names(names_of(archive)), std::nullopt);

  auto other_names = names_of(archive);
  // The names passed in must agree with the archive, so one that it does not hold makes the read
  // fail.
  other_names.insert("extra");
  EXPECT_FALSE(read_package_parts(archive, other_names));
  auto without_types = Archivio{.voci = {stored("_rels/.rels")}}.build();
  EXPECT_FALSE(read_package_parts(without_types, names_of(without_types)));

  // The limit counts relationship entries alone: 2,000 pass although the content types make 2,001
  // entries in all.
  for (std::size_t count : {2000u, 2001u}) {
    Archivio many{.voci = {stored("[Content_Types].xml")}};
    for (std::size_t i = 0; i < count; ++i) many.voci.push_back(stored(fmt::format("r{}.rels", i)));
    auto bytes = many.build();
    EXPECT_EQ(read_package_parts(bytes, names_of(bytes)).has_value(), count == 2000) << count;
  }
}

TEST(OfficeKindOfNames, Table) {
  // When several main parts are present, word comes before xl and xl before ppt. A name typical of
  // an application package cancels the match even if the document part is there.
  const std::vector<std::pair<EntryNames, std::optional<std::string_view>>> cases = {
      {{"word/document.xml", "xl/workbook.xml", "[Content_Types].xml"}, "docx"},
      {{"xl/workbook.xml", "ppt/presentation.xml", "[Content_Types].xml"}, "xlsx"},
      {{"ppt/presentation.xml", "[Content_Types].xml"}, "pptx"},
      {{"word/document.xml", "[Content_Types].xml", "Payload/x"}, std::nullopt},
      {{"word/document.xml", "[Content_Types].xml", "Foo.app/bar"}, std::nullopt},
      {{"word/document.xml", "[Content_Types].xml", "classes.dex"}, std::nullopt},
      {{"word/document.xml", "[CONTENT_TYPES].XML"}, std::nullopt},
      {{"Word/Document.xml", "[Content_Types].xml"}, std::nullopt},
      {{"[Content_Types].xml"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(office_kind_of_names(names), expected) << testing::PrintToString(names);
}

TEST(ReadExactAt, WholeCountOrNothing) {
  Bytes data{1, 2, 3};
  EXPECT_EQ(read_exact_at(data, 1, 2)->size(), 2u);
  EXPECT_FALSE(read_exact_at(data, 2, 2));
  // An offset past the end is refused even for zero bytes, while offset 3, exactly the end, is
  // accepted.
  EXPECT_FALSE(read_exact_at(data, 4, 0));
  EXPECT_TRUE(read_exact_at(data, 3, 0));
}

}  // namespace
}  // namespace qv::regole
