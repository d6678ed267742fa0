// Invite links given out: their state and remaining time at the edges, their order and points,
// the lookup by digest, and the QR code of a link read back by zbarimg.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/regole/persone/inviti_dati.hpp"
#include "qv/varco/inviti.hpp"

namespace qv::varco {
namespace {

using client::InvitoDato;
using Specie = protocol::primo_contatto::InvitoSpecie;

// Invite records built around one fixed present are turned into list items, and the tests pin the
// state, the unit of time left, the button, the points and the order. invite_link_items works from
// the stored record alone, while invite_item_with_state adds the live count, validity and expiry,
// so the same record can read differently through each. Lookup by digest takes the result of a
// read, failed or not. The QR part goes full circle: the link becomes a grid of modules, the grid
// a PNG, and a decoder must give the link back.
constexpr std::uint64_t kAdesso = 1'700'000'000'000;

// Gives 64 equal characters. With a lowercase hex letter this is a well-formed digest; with 'A' it
// is refused, as the lookup test shows.
std::string digest(char c) { return std::string(64, c); }

// The issue time defaults to one second before the present. A scade_ms of nullopt stands for a
// link without an expiry.
InvitoDato dato(char c, std::optional<std::uint64_t> scade_ms, std::uint64_t emesso_ms = kAdesso - 1000) {
  InvitoDato d;
  d.digest = digest(c);
  d.emesso_ms = emesso_ms;
  d.scade_ms = scade_ms;
  return d;
}

TEST(InviteLinkItem, RemainingTimeAtItsEdges) {
  struct Caso {
    std::uint64_t resto;
    std::optional<std::string> chiude;
    std::uint64_t fra;
  };
  // Each unit is rounded down: 5,400,000 ms is an hour and a half and reads 1 ore, 49 hours read 2
  // giorni. Below a full hour the number is 0 and only the unit speaks. One millisecond divides 23
  // ore from 1 giorni.
  for (const auto& c : std::vector<Caso>{{1, "entro_un_ora", 0},
                                         {3'599'999, "entro_un_ora", 0},
                                         {3'600'000, "ore", 1},
                                         {5'400'000, "ore", 1},
                                         {86'399'999, "ore", 23},
                                         {86'400'000, "giorni", 1},
                                         {49 * 3'600'000ull, "giorni", 2}}) {
    const auto item = invite_link_items({dato('a', kAdesso + c.resto)}, kAdesso).at(0);
    EXPECT_EQ(item.stato, "aperto") << c.resto;
    EXPECT_EQ(item.chiude, c.chiude) << c.resto;
    EXPECT_EQ(item.fra, c.fra) << c.resto;
    EXPECT_EQ(item.bottone, "recidi");
    // The stored record does not know how many people came in, so the first point is quanti_ignoto
    // and entrati stays empty.
    EXPECT_EQ(item.punti, (std::vector<std::string>{"quanti_ignoto", "nessun_avviso", "non_e_un_blocco", "altri_link"}));
    EXPECT_EQ(item.entrati, std::nullopt);
  }
}

TEST(InviteLinkItem, ClosedLinksShowOnlyThatTheyAreClosed) {
  // An expiry equal to the present already counts as past; the table above shows that one
  // millisecond more is still open.
  const auto scaduto = invite_link_items({dato('a', kAdesso)}, kAdesso).at(0);
  EXPECT_EQ(scaduto.stato, "scaduto");
  EXPECT_EQ(scaduto.bottone, "togli");
  EXPECT_EQ(scaduto.chiude, std::nullopt);
  EXPECT_EQ(scaduto.fra, 0u);
  EXPECT_EQ(scaduto.punti, std::vector<std::string>{"gia_chiuso"});

  // Revoked with two days left: no closing unit, the days still counted.
  const auto reciso = invite_item_with_state(dato('a', kAdesso + 2 * 86'400'000ull), {std::nullopt, std::nullopt, 1, false}, kAdesso);
  EXPECT_EQ(reciso.stato, "reciso");
  EXPECT_EQ(reciso.chiude, std::nullopt);
  EXPECT_EQ(reciso.fra, 2u);
  // entrati comes from the third value of the live state; the fourth, false here, is what makes
  // the link reciso.
  EXPECT_EQ(reciso.entrati, 1u);

  // Only with its live state can a link be used up.
  auto limitato = dato('a', std::nullopt);
  // With a maximum of three, a live count of 3 gives esaurito even though the validity flag is
  // true. The plain list has no count to compare, so the same record stays aperto there.
  limitato.usi_massimi = 3;
  EXPECT_EQ(invite_item_with_state(limitato, {std::nullopt, std::nullopt, 3, true}, kAdesso).stato, "esaurito");
  EXPECT_EQ(invite_link_items({limitato}, kAdesso).at(0).stato, "aperto");
  // The first point follows the live count in three steps: 0 gives quanti_nessuno, 1 gives
  // quanti_una, and 2 gives quanti_molte.
  const auto due = invite_item_with_state(limitato, {std::nullopt, std::nullopt, 2, true}, kAdesso);
  EXPECT_EQ(due.punti.at(0), "quanti_molte");
  EXPECT_EQ(invite_item_with_state(limitato, {std::nullopt, std::nullopt, 0, true}, kAdesso).punti.at(0), "quanti_nessuno");
  EXPECT_EQ(invite_item_with_state(limitato, {std::nullopt, std::nullopt, 1, true}, kAdesso).punti.at(0), "quanti_una");
  // The live expiry replaces the given one.
  EXPECT_EQ(invite_item_with_state(limitato, {kAdesso, std::nullopt, 0, true}, kAdesso).stato, "scaduto");
}

TEST(InviteLinkItem, ListOrderKindsDoorsAndTitles) {
  auto vecchio_aperto = dato('c', std::nullopt, kAdesso - 5000);
  // Issued last of the four but already expired, so it must sink below the open links.
  auto nuovo_scaduto = dato('d', kAdesso - 1, kAdesso - 10);
  // pari_b and pari_a share their issue time, which leaves the digest as the only thing to order
  // them by.
  auto pari_b = dato('b', std::nullopt, kAdesso - 100);
  auto pari_a = dato('a', std::nullopt, kAdesso - 100);
  pari_a.porta = true;
  pari_a.specie = Specie::Parole;
  pari_b.specie = Specie::Collegamento;
  // Fifty characters are cut to 40 in the title, with no mark added.
  pari_b.etichetta = std::string(50, 'x');
  // Nothing is left of this label after cleaning, so the title is absent instead of empty.
  vecchio_aperto.etichetta = " \u200b \u200b";
  // The input order is c, d, b, a and the expected one a, b, c, d: open links before closed ones,
  // newer before older, and equal times by digest.
  const auto items = invite_link_items({vecchio_aperto, nuovo_scaduto, pari_b, pari_a}, kAdesso);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].digest, digest('a'));
  EXPECT_EQ(items[1].digest, digest('b'));
  EXPECT_EQ(items[2].digest, digest('c'));
  EXPECT_EQ(items[3].digest, digest('d'));
  EXPECT_TRUE(items[0].porta);
  EXPECT_FALSE(items[1].porta);
  EXPECT_EQ(items[0].specie, "parole");
  EXPECT_EQ(items[1].specie, "collegamento");
  // The kind was not set on this record, and its default reads contatto.
  EXPECT_EQ(items[2].specie, "contatto");
  EXPECT_EQ(items[1].titolo, std::string(40, 'x'));
  EXPECT_EQ(items[2].titolo, std::nullopt);
}

TEST(InviteLinkByDigest, MalformedUnknownFailedAndFirstMatch) {
  // Two records share one digest and differ only in their expiry, so the value 1 below proves that
  // the first match is returned.
  auto primo = dato('a', 1);
  auto secondo = dato('a', 2);
  const std::expected<std::vector<InvitoDato>, client::ClientError> dati = std::vector<InvitoDato>{primo, secondo};
  EXPECT_EQ(invite_link_by_digest(dati, digest('a'))->scade_ms, 1u);
  // Hex letters in upper case make the digest malformed, as does a length of 63 in the next case.
  // A well-formed digest that matches no record gets a different sentence.
  EXPECT_EQ(invite_link_by_digest(dati, digest('A')).error(), guaio_from_text("non e' il digest di un link dato"));
  EXPECT_EQ(invite_link_by_digest(dati, digest('a').substr(1)).error().error, "non e' il digest di un link dato");
  EXPECT_EQ(invite_link_by_digest(dati, digest('b')).error(), guaio_from_text("non e' un link dato da questo account"));
  const std::expected<std::vector<InvitoDato>, client::ClientError> guasto =
      std::unexpected(client::errore<client::Codice::link_non_valido>());
  EXPECT_EQ(invite_link_by_digest(guasto, digest('a')).error().code, "link_non_valido");
  // The shape is judged before the failed read.
  EXPECT_EQ(invite_link_by_digest(guasto, "x").error().code, "");
}

// Draws the grid as a grey image with 4 by 4 pixels for each module and a white border of four
// modules, the quiet zone a QR reader expects. A grid of 21 modules gives (21 + 8) * 4 = 116
// pixels a side. The function returns void because ASSERT_NE needs that; a failure there leaves
// this helper, not the calling test.
void write_png(const Quadretto& q, const std::filesystem::path& path) {
  constexpr std::uint32_t kModulo = 4;
  constexpr std::uint32_t kMargine = 4;
  const std::uint32_t lato = (q.lato + 2 * kMargine) * kModulo;
  // The image starts out white, so only the modules marked '1' need painting. The cast makes the
  // product a size_t.
  std::vector<std::uint8_t> pixel(static_cast<std::size_t>(lato) * lato, 255);
  for (std::uint32_t y = 0; y < q.lato; ++y) {
    for (std::uint32_t x = 0; x < q.lato; ++x) {
      if (q.righe[y][x] != '1') continue;
      for (std::uint32_t dy = 0; dy < kModulo; ++dy) {
        for (std::uint32_t dx = 0; dx < kModulo; ++dx) {
          // Pixels lie row after row. Module (0, 0) begins at row 16 and column 16, which is index
          // 16 * lato + 16.
          pixel[((y + kMargine) * kModulo + dy) * lato + (x + kMargine) * kModulo + dx] = 0;
        }
      }
    }
  }
  png_image image{};
  // libpng's simplified interface wants a zeroed structure with its version set before any call.
  image.version = PNG_IMAGE_VERSION;
  image.width = lato;
  image.height = lato;
  image.format = PNG_FORMAT_GRAY;
  // The row stride of 0 tells libpng that the rows are packed without padding, as pixel is. A zero
  // result means failure, with the reason in image.message.
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixel.data(), 0, nullptr), 0) << image.message;
}

TEST(LinkQuadretto, AnInvitesCodeAtLevelMReadsBackAsItsWebLink) {
  if (!std::filesystem::exists(QV_ZBARIMG)) GTEST_SKIP() << "zbarimg not found";
  const std::string invito = "qv2:" + std::string(180, 'A');
  auto fatto = link_quadretto(invito, true);
  ASSERT_TRUE(fatto);
  EXPECT_EQ(fatto->link, protocol::link_to_web_url(invito));
  EXPECT_TRUE(fatto->chiave_dell_account);
  // The grid must be square, with as many rows as lato and each row just as long, because
  // write_png indexes it without checks.
  ASSERT_EQ(fatto->quadretto.righe.size(), fatto->quadretto.lato);
  for (const auto& riga : fatto->quadretto.righe) {
    ASSERT_EQ(riga.size(), fatto->quadretto.lato);
    EXPECT_EQ(riga.find_first_not_of("01"), std::string::npos);
  }
  // The process id keeps test processes running at the same time from writing to the same file.
  const auto path = std::filesystem::temp_directory_path() / ("quadretto-" + std::to_string(::getpid()) + ".png");
  write_png(fatto->quadretto, path);
  // --raw leaves out the symbology prefix and -q the status lines, so the output is the decoded
  // text and a newline.
  FILE* letto = popen((std::string(QV_ZBARIMG) + " --raw -q " + path.string()).c_str(), "r");
  ASSERT_NE(letto, nullptr);
  std::string testo;
  char blocco[4096];
  while (std::size_t n = std::fread(blocco, 1, sizeof blocco, letto)) testo.append(blocco, n);
  // pclose waits for the decoder to end and gives its exit status, so the picture is removed only
  // after the program is done with it.
  EXPECT_EQ(pclose(letto), 0);
  std::filesystem::remove(path);
  EXPECT_EQ(testo, fatto->link + "\n");
}

TEST(LinkQuadretto, ALinkTooLongForAnyVersionIsRefusedWithoutACode) {
  auto troppo = link_quadretto("qv2:" + std::string(3000, 'A'), false);
  ASSERT_FALSE(troppo);
  EXPECT_EQ(guaio_json(troppo.error()), guaio_json(guaio_from_text("il link non sta in un quadretto")));
  // The result is moved into the reply, so the comparison of its error has to come first.
  EXPECT_EQ(protocol::json::to_json(reply_json_link_with_qr(std::move(troppo))), R"({"error":"il link non sta in un quadretto"})");
}

}  // namespace
}  // namespace qv::varco
