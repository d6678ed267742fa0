/*
 * Exercises the sticker collection through a real client: files are written to a temporary folder,
 * added, then read back by id or as a list. The tests fix the limits on size and number, the order
 * of the list and what a failed add leaves behind. The fixture moves the clock before each add
 * made through its helper, because the order checks depend on distinct times.
 */
#include "qv/client/facciata/adesivi.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "facciata_di_prova.hpp"

namespace qv::client::test {
namespace {

struct AdesiviTest : FacciataTest {
  std::filesystem::path file(const std::string& name, std::size_t size, std::uint8_t fill = 0x89) {
    const auto path = cartella.path / name;
    std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
    return path;
  }
  // Each add a millisecond after the one before, so that newest first is one order.
  std::string aggiungi(const std::filesystem::path& path, std::optional<std::string_view> emoji = std::nullopt) {
    orologio->ms += 1;
    auto id = add_sticker(*client, path, emoji);
    EXPECT_TRUE(id) << (id ? "" : error_text(id.error()));
    // On failure the helper records the error and returns an empty id, so the test goes on to its
    // own checks.
    return id.value_or("");
  }
  // The limit of 1,000 is well above the 200 the collection holds, so the size is the full count.
  std::uint64_t quanti() { return recent_stickers(*client, 1'000)->size(); }

  TemporaryFolder cartella;
};

TEST_F(AdesiviTest, AddsTheFileAsReadWithItsEmoji) {
  const auto png = file("a.png", 10, 0x42);
  const std::string id = aggiungi(png, "🐱");
  EXPECT_EQ(id.size(), 36u);
  // The id is a textual UUID of 36 characters; index 14 holds the version digit, here 4 for a
  // random one.
  EXPECT_EQ(id[14], '4');
  const auto listed = *recent_stickers(*client, 200);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (store::Sticker{id, Bytes(10, 0x42), "🐱"}));
  EXPECT_EQ(*sticker_by_id(*client, id), listed[0]);

  // Empty files, empty emoji and the same file twice.
  const std::string vuoto = aggiungi(file("vuoto.png", 0), "");
  const std::string di_nuovo = aggiungi(png);
  EXPECT_NE(di_nuovo, id);
  // An empty emoji is stored as none at all, while an empty image is accepted as it is.
  EXPECT_EQ(*sticker_by_id(*client, vuoto), (store::Sticker{vuoto, {}, std::nullopt}));
  EXPECT_EQ((*sticker_by_id(*client, di_nuovo))->emoji, std::nullopt);
  EXPECT_EQ(*sticker_by_id(*client, "nessuno"), std::nullopt);
}

TEST_F(AdesiviTest, TwoMebibytesAtMost) {
  // The limit is inclusive: exactly kMaxByteAdesivo bytes pass and one more is refused.
  const std::string id = aggiungi(file("giusto.png", kMaxByteAdesivo));
  EXPECT_EQ((*sticker_by_id(*client, id))->image.size(), kMaxByteAdesivo);
  auto troppo = add_sticker(*client, file("troppo.png", kMaxByteAdesivo + 1), std::nullopt);
  ASSERT_FALSE(troppo);
  EXPECT_EQ(error_text(troppo.error()), "errore di backup: uno sticker non puo superare due megabyte");
  EXPECT_EQ(quanti(), 1u);

  auto manca = add_sticker(*client, cartella.path / "manca.png", std::nullopt);
  ASSERT_FALSE(manca);
  EXPECT_EQ(error_text(manca.error()),
            "errore di backup: «" + (cartella.path / "manca.png").string() + "» non si legge: No such file or directory");
  // A folder opens as a path but is no file to read, so it is refused and the count stays at one.
  EXPECT_FALSE(add_sticker(*client, cartella.path, std::nullopt));
  EXPECT_EQ(quanti(), 1u);
}

TEST_F(AdesiviTest, TwoHundredKeptNewestFirst) {
  const auto png = file("a.png", 3);
  std::vector<std::string> ids;
  for (int i = 0; i < 200; ++i) ids.push_back(aggiungi(png));
  auto piena = add_sticker(*client, png, std::nullopt);
  ASSERT_FALSE(piena);
  EXPECT_EQ(piena.error().codice(), Codice::raccolta_sticker_piena);
  EXPECT_EQ(error_text(piena.error()), "la raccolta di sticker e piena: il massimo e 200");

  const auto tutti = *recent_stickers(*client, 200);
  ASSERT_EQ(tutti.size(), 200u);
  // Newest first reverses the order of adding: i = 0 expects ids[199], the last added, and i = 199
  // expects ids[0].
  for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(tutti[i].id, ids[199 - i]) << i;
  EXPECT_TRUE(recent_stickers(*client, 0)->empty());
  const auto tre = *recent_stickers(*client, 3);
  ASSERT_EQ(tre.size(), 3u);
  EXPECT_EQ(tre[0].id, ids[199]);

  ASSERT_TRUE(remove_sticker(*client, ids[5]));
  // Removing an id that is already gone still succeeds.
  EXPECT_TRUE(remove_sticker(*client, ids[5]));
  EXPECT_EQ(*sticker_by_id(*client, ids[5]), std::nullopt);
  const std::string ultimo = aggiungi(png);
  EXPECT_EQ(recent_stickers(*client, 1)->front().id, ultimo);
  // One removal made room for one add, so the collection is back at 200 and refuses the next.
  EXPECT_FALSE(add_sticker(*client, png, std::nullopt));
}

}  // namespace
}  // namespace qv::client::test
