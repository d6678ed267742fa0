/*
 * Pins down the folder of local attachment copies: which ids may name a file, reads and writes at
 * an offset, whole-file replacement, and the length that counts as a complete sealed copy. Most
 * tests share a fixture with a fresh folder and look at the file system directly to see what the
 * calls left there. The retrying rename is tested apart, with its rename and sleep passed in, so
 * no real waiting happens.
 */
#include "qv/client/media.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "prova_client.hpp"

namespace qv::client {
namespace {

namespace fs = std::filesystem;

// The temporary folder is declared before the store because members are initialised in that order
// and the store's path is built from it.
struct Cartella : ::testing::Test {
  test::TemporaryFolder tmp;
  MediaStore media = media_store_new(tmp.path / "media");

  // Lists whatever is in the folder, temporaries included. Directory order is unspecified, so the
  // callers expect a single name.
  std::vector<std::string> nomi() const {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(*media.cartella)) out.push_back(f.path().filename().string());
    return out;
  }
};

TEST_F(Cartella, OnlyPlainIdsNameAFile) {
  // The length limit is tested on both sides, 128 and 129. A dot, a slash, a space or a non-ASCII
  // letter makes an id invalid, so an id cannot lead out of the folder. Looking up the path and
  // writing must agree on each case.
  const struct {
    std::string id;
    bool valido;
  } casi[] = {
      {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"", false},        {"a.b", false},
      {"a/b", false},                {"a b", false},                 {"caff\xc3\xa8", false}, {"A-b_1", true},
      {"..", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(media_path(media, c.id).has_value(), c.valido);
    const auto scritto = write_media_file_atomic(media, c.id, Bytes{1});
    EXPECT_EQ(scritto.has_value(), c.valido);
    if (!c.valido) {
      EXPECT_EQ(scritto.error().testo, "identificatore di allegato non scrivibile");
    }
  }
}

TEST(CartellaAssente, WritesFailAndQueriesFindNothing) {
  MediaStore media = media_store_new(std::nullopt);
  const auto scritto = write_media_file_atomic(media, "a", Bytes{1});
  ASSERT_FALSE(scritto);
  EXPECT_EQ(scritto.error().testo, "nessuna cartella dei media");
  EXPECT_FALSE(write_media_at(media, "a", 0, Bytes{1}));
  EXPECT_FALSE(media_file_exists(media, "a"));
  EXPECT_EQ(media_file_len(media, "a"), 0u);
  EXPECT_FALSE(read_media_at(media, "a", 0, 1));
  // Removal has no result to check; without a folder it must simply return. The reset after it
  // counts as a success, since there is nothing to clear.
  remove_media_file(media, "a");
  EXPECT_TRUE(reset_media_folder(media));
}

TEST_F(Cartella, ReadsAtAnOffsetStopAtTheEnd) {
  ASSERT_TRUE(write_media_file_atomic(media, "f", Bytes(100, 7)));
  // A request for zero bytes and one that starts at or past the end both give no value, not an
  // empty one.
  EXPECT_FALSE(read_media_at(media, "f", 0, 0));
  EXPECT_FALSE(read_media_at(media, "f", 100, 1));
  EXPECT_FALSE(read_media_at(media, "f", 200, 1));
  // From offset 90 of a 100-byte file just 10 bytes remain, so a request for 100 is shortened to
  // 10.
  EXPECT_EQ(read_media_at(media, "f", 90, 100), Bytes(10, 7));
  EXPECT_FALSE(read_media_at(media, "assente", 0, 1));
}

TEST_F(Cartella, AWriteAtAnOffsetCreatesAndExtendsTheFile) {
  // The file does not exist yet: 24 bytes at offset 1000 give a length of 1024, and the gap before
  // them reads as zeros.
  ASSERT_TRUE(write_media_at(media, "f", 1000, Bytes(24, 9)));
  EXPECT_EQ(media_file_len(media, "f"), 1024u);
  EXPECT_EQ(read_media_at(media, "f", 1000, 24), Bytes(24, 9));
  EXPECT_EQ(read_media_at(media, "f", 0, 1), Bytes(1, 0));
}

TEST_F(Cartella, ALinkUnderAnIdIsNeitherReadNorWrittenNorCutThrough) {
  const fs::path fuori = tmp.path / "fuori";
  ASSERT_TRUE(fs::create_directory(fuori));
  std::ofstream(fuori / "tenuto") << "di un altro programma";
  const auto tenuto = [&] {
    std::ifstream in(fuori / "tenuto");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // One link leads to an existing file and the other to a missing one. The second matters for
  // writing: following it would create the missing target outside the folder.
  fs::create_symlink(fuori / "tenuto", *media.cartella / "f");
  fs::create_symlink(fuori / "assente", *media.cartella / "g");

  for (const auto* id : {"f", "g"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(media_file_exists(media, id));
    EXPECT_EQ(media_file_len(media, id), 0u);
    EXPECT_FALSE(read_media_at(media, id, 0, 10));
    EXPECT_FALSE(write_media_at(media, id, 0, Bytes(10, 9)));
    EXPECT_FALSE(finish_media_file(media, id, 10));
  }
  EXPECT_EQ(tenuto(), "di un altro programma");
  EXPECT_FALSE(fs::exists(fuori / "assente"));

  // A whole copy takes the id in the link's place; the link's target is left as it was.
  ASSERT_TRUE(write_media_file_atomic(media, "f", Bytes(3, 1)));
  EXPECT_FALSE(fs::is_symlink(*media.cartella / "f"));
  EXPECT_EQ(read_media_at(media, "f", 0, 3), Bytes(3, 1));
  remove_media_file(media, "g");
  // symlink_status looks at the link itself. A plain exists would follow it to the missing target
  // and answer false even if the link were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(*media.cartella / "g")));
  EXPECT_EQ(tenuto(), "di un altro programma");
}

TEST_F(Cartella, FinishingChecksTheLengthAndCutsWhatIsBeyond) {
  ASSERT_TRUE(write_media_at(media, "f", 0, Bytes(10, 1)));
  // Ten bytes against an expected twelve is an error and leaves the file as it is; an expected
  // length of eight cuts it to eight.
  const auto corto = finish_media_file(media, "f", 12);
  ASSERT_FALSE(corto);
  EXPECT_EQ(corto.error().testo, "la copia locale ha 10 byte su 12");
  EXPECT_EQ(media_file_len(media, "f"), 10u);
  ASSERT_TRUE(finish_media_file(media, "f", 8));
  EXPECT_EQ(media_file_len(media, "f"), 8u);
}

TEST_F(Cartella, AWholeWriteReplacesTheFileAndLeavesNoTemporary) {
  ASSERT_TRUE(write_media_file_atomic(media, "f", Bytes{1, 2}));
  ASSERT_TRUE(write_media_file_atomic(media, "f", Bytes{3}));
  EXPECT_EQ(read_media_at(media, "f", 0, 10), Bytes{3});
  EXPECT_EQ(nomi(), std::vector<std::string>{"f"});
  // The folder turned into a file: the write fails, and nothing is left behind.
  fs::remove_all(*media.cartella);
  // A directory now holds the name, and a file cannot take its place. The listing below would show
  // a temporary that the failed write forgot.
  fs::create_directories(*media.cartella / "g");
  EXPECT_FALSE(write_media_file_atomic(media, "g", Bytes{1}));
  EXPECT_EQ(nomi(), std::vector<std::string>{"g"});
}

TEST_F(Cartella, ACompleteLocalCopyIsExactlyTheSealedLength) {
  // The length must match exactly: 1168 is complete for 1000 bytes and 1167 is not. One more byte
  // of plaintext, from 1,048,576 to 1,048,577, raises the sealed length by 175,761, so it has to
  // be computed and cannot be estimated. The last two rows are refused for their chunk size and
  // their declared size.
  const struct {
    std::uint32_t pezzo;
    std::uint64_t size;
    std::uint64_t lunghezza;
    bool completa;
  } casi[] = {
      {65'536, 0, 528, true},
      {65'536, 1000, 1168, true},
      {65'536, 1'048'576, 1'135'279, true},
      {65'536, 1'048'577, 1'311'040, true},
      {65'536, 1000, 1167, false},
      {65'535, 1000, 1168, false},
      {65'536, 2'147'483'649, 1168, false},
  };
  // resize_file needs an existing file, so an empty one is created first.
  ASSERT_TRUE(write_media_at(media, "f", 0, {}));
  for (const auto& c : casi) {
    SCOPED_TRACE(c.size);
    fs::resize_file(*media.cartella / "f", 0);
    fs::resize_file(*media.cartella / "f", c.lunghezza);
    protocol::AttachmentRef ref;
    ref.id = "f";
    ref.size = c.size;
    ref.pezzo = c.pezzo;
    EXPECT_EQ(local_copy_complete(media, ref), c.completa);
  }
}

TEST_F(Cartella, ARefWithABadIdIsNeverComplete) {
  protocol::AttachmentRef ref;
  // Joined to the folder, this path would lead back to the file f written below; the slash and the
  // dots make the id invalid all the same.
  ref.id = "../media/f";
  ASSERT_TRUE(write_media_file_atomic(media, "f", Bytes{1}));
  EXPECT_FALSE(local_copy_complete(media, ref));
}

TEST(RenameWithRetry, BusyTargetsAreRetriedAfterGrowingPauses) {
  int chiamate = 0;
  std::chrono::milliseconds dormito{0};
  const auto occupato_tre_volte = [&](const fs::path&, const fs::path&) {
    return ++chiamate <= 3 ? std::make_error_code(std::errc::device_or_resource_busy) : std::error_code();
  };
  ASSERT_TRUE(rename_with_retry("a", "b", occupato_tre_volte, [&](std::chrono::milliseconds d) { dormito += d; }));
  // Three failures mean three pauses before the fourth call succeeds: 10 + 20 + 40 = 70.
  EXPECT_EQ(dormito, std::chrono::milliseconds(70));

  chiamate = 0;
  dormito = {};
  const auto sempre = [&](const fs::path&, const fs::path&) {
    ++chiamate;
    return std::make_error_code(std::errc::device_or_resource_busy);
  };
  EXPECT_FALSE(rename_with_retry("a", "b", sempre, [&](std::chrono::milliseconds d) { dormito += d; }));
  EXPECT_EQ(chiamate, 10);
  // Ten calls have nine pauses between them. The sum fits doubling from 10 up to 320, which makes
  // 630, followed by three pauses of 500.
  EXPECT_EQ(dormito, std::chrono::milliseconds(2130));

  chiamate = 0;
  const auto negato = [&](const fs::path&, const fs::path&) {
    ++chiamate;
    return std::make_error_code(std::errc::permission_denied);
  };
  EXPECT_FALSE(rename_with_retry("a", "b", negato, [](std::chrono::milliseconds) {}));
  // A denied permission is not a busy target, so it is reported after the first call.
  EXPECT_EQ(chiamate, 1);
}

TEST(ResetMediaFolder, AFolderThatDoesNotExistIsNotCreated) {
  test::TemporaryFolder tmp;
  MediaStore media;
  // The path is set by hand because media_store_new creates its folder, as the fixture above
  // relies on.
  media.cartella = tmp.path / "mai";
  EXPECT_TRUE(reset_media_folder(media));
  EXPECT_FALSE(fs::exists(tmp.path / "mai"));
}

}  // namespace
}  // namespace qv::client
