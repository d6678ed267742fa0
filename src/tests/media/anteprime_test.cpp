/*
 * Exercises the store of link preview cards, one per chat, together with the picture files they
 * own and the switch that turns previews off. Each test makes a picture at a path given by the
 * store, hands it over with a card, then checks both the lists and the disk, because a card that
 * leaves must take its picture with it. Ages are measured on a virtual clock that moves only when
 * a test advances it. The last test covers the writer of randomly named temporary files.
 */
#include "media/anteprime.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "qv/esecuzione/orologio_virtuale.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct AnteprimeDelPc : ::testing::Test {
  // A fresh picture file at a new preview path.
  fs::path picture(std::size_t n = 100) {
    auto p = *new_anteprima_path(a);
    Bytes b(n, 0);
    // FF D8 FF is how a JPEG starts, and the rest stays zero: these bytes are enough for the store
    // to keep the file as a picture. n must be at least 3.
    b[0] = 0xFF, b[1] = 0xD8, b[2] = 0xFF;
    write_file(p, b);
    return p;
  }
  LinkPreviewCard card(const std::string& peer, const std::string& url, const fs::path& immagine) {
    return store_anteprima(a, peer, url, "Titolo", "Descrizione", "example.com", immagine, orologio->adesso());
  }

  Cartella cartella;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  // Built from cartella and orologio, so it has to be declared after them.
  Anteprime a{cartella.path() / "tmp" / "anteprime", cartella.path(), orologio};
};

TEST_F(AnteprimeDelPc, AFifthPreviewPushesOutTheFirstAndItsPicture) {
  std::vector<fs::path> immagini;
  // Five different chats, so each card adds to the list instead of replacing one.
  for (int i = 0; i < 5; ++i) {
    immagini.push_back(picture());
    EXPECT_TRUE(card("p" + std::to_string(i), "https://x/" + std::to_string(i), immagini.back()).con_immagine);
  }
  EXPECT_EQ(a.liste.pronte.size(), 4u);
  EXPECT_FALSE(fs::exists(immagini[0]));
  EXPECT_TRUE(fs::exists(immagini[4]));
  // A second preview in one chat replaces the first, picture and all.
  const auto nuova = picture();
  (void)card("p4", "https://x/altro", nuova);
  EXPECT_FALSE(fs::exists(immagini[4]));
  EXPECT_EQ(a.liste.pronte.size(), 4u);
}

TEST_F(AnteprimeDelPc, RememberedFor600SecondsAndRemovedCardsGiveNone) {
  const auto scheda = card("p", "https://x/", picture());
  orologio->avanza(599s);
  const auto ricordata = cached_anteprima(a, "p", "https://x/", orologio->adesso());
  ASSERT_TRUE(std::holds_alternative<LinkPreviewCard>(ricordata));
  EXPECT_EQ(std::get<LinkPreviewCard>(ricordata).biglietto, scheda.biglietto);
  // With true the address is remembered as removed: the next lookup answers SenzaAnteprima, not
  // NonRicordata. The card itself is gone, so a second discard finds nothing.
  EXPECT_TRUE(discard_anteprima(a, scheda.biglietto, true));
  EXPECT_TRUE(std::holds_alternative<SenzaAnteprima>(cached_anteprima(a, "p", "https://x/", orologio->adesso())));
  EXPECT_FALSE(discard_anteprima(a, scheda.biglietto, true));
  // 599 + 1 = 600 seconds since the card was stored. The removal mark lapses too, though it is
  // only a second old: the age runs from the storing, not from the removal.
  orologio->avanza(1s);
  EXPECT_TRUE(std::holds_alternative<NonRicordata>(cached_anteprima(a, "p", "https://x/", orologio->adesso())));

  const auto mandata = card("p", "https://y/", picture());
  ASSERT_TRUE(take_anteprima_for_send(a, mandata.biglietto, "p", orologio->adesso()));
  // A ticket is good only for the chat it was made for.
  EXPECT_FALSE(take_anteprima_for_send(a, mandata.biglietto, "altro", orologio->adesso()));
  // Taking the card for sending did not use it up, as discard still finds it. With false no
  // removal mark stays, so the address counts as never seen.
  EXPECT_TRUE(discard_anteprima(a, mandata.biglietto, false));
  EXPECT_TRUE(std::holds_alternative<NonRicordata>(cached_anteprima(a, "p", "https://y/", orologio->adesso())));
}

TEST_F(AnteprimeDelPc, OnlyASmallJpegStaysAsThePicture) {
  // 524'288 bytes, 512 KiB, is the largest picture kept. One byte more still gives a card, but
  // without a picture, and the file is deleted.
  EXPECT_TRUE(card("a", "https://a/", picture(524'288)).con_immagine);
  const auto grande = picture(524'289);
  EXPECT_FALSE(card("b", "https://b/", grande).con_immagine);
  EXPECT_FALSE(fs::exists(grande));
  const auto png = *new_anteprima_path(a);
  write_file(png, Bytes{0x89, 'P', 'N', 'G'});
  EXPECT_FALSE(card("c", "https://c/", png).con_immagine);
  EXPECT_FALSE(fs::exists(png));
}

TEST_F(AnteprimeDelPc, SwitchingOffEmptiesTheListsAndTheirPictures) {
  EXPECT_TRUE(anteprime_accese(a));
  EXPECT_TRUE(set_anteprime_accese(a, true));
  const auto immagine = picture();
  const auto scheda = card("p", "https://x/", immagine);
  ASSERT_TRUE(set_anteprime_accese(a, false));
  // The choice lives in a file beside the tmp folder; with no such file previews are on, as the
  // first check shows.
  EXPECT_EQ(read_text(cartella.path() / "anteprime-spente"), "anteprime spente");
  EXPECT_FALSE(anteprime_accese(a));
  EXPECT_FALSE(fs::exists(immagine));
  EXPECT_FALSE(discard_anteprima(a, scheda.biglietto, true));
  EXPECT_TRUE(set_anteprime_accese(a, true));
  EXPECT_TRUE(anteprime_accese(a));
}

TEST(FileDiPassaggio, NamedAtRandomWithAPlainExtension) {
  Cartella cartella;
  const auto file = write_temp_file(cartella.path() / "passaggio", Bytes{1, 2, 3}, "webp");
  ASSERT_TRUE(file) << file.error();
  const auto nome = file->filename().string();
  // "passaggio-.webp" has 15 characters, so the name has 39, 24 of them random.
  EXPECT_EQ(nome.size(), std::string("passaggio-.webp").size() + 24);
  EXPECT_TRUE(nome.starts_with("passaggio-"));
  EXPECT_EQ(read_file(*file), (Bytes{1, 2, 3}));
  // Refused in turn: empty, upper case, a path, nine letters, a dot inside.
  for (const std::string estensione : {"", "JPG", "../x", "abcdefghi", "p.g"}) {
    EXPECT_FALSE(write_temp_file(cartella.path(), Bytes{1}, estensione)) << estensione;
  }
}

}  // namespace
}  // namespace qv::desktop::test
