/*
 * Checks what apply_sibling_copy does with a copy of a message that another of our devices sent or
 * received. The fixture applies a body in a chosen direction with the store locked, then compares
 * the returned event with the rows, reactions and settings left in the store. Direction matters
 * throughout: an edit or a deletion reaches only rows of its own direction, and a copy that does
 * not apply gives no event and no error.
 */
#include "ricezione/copia_del_fratello.hpp"

#include <gtest/gtest.h>

#include "copie_di_prova.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/sfondi.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

B testo(std::string t) { return B{B::Text{std::move(t), std::nullopt, std::nullopt, {}, std::nullopt}}; }

struct CopiaTest : CopieTest {
  // The address text is built from c, so c must stay declared before peer: members are initialised
  // in declaration order.
  CopiaTest() : c(contatto("amica", 40)), peer(protocol::address_to_text(c.address)) {}

  // An empty result means the copy succeeded without an event, since evento records a test failure
  // when the step itself fails. Repeated calls share the uid "copiato" unless a test passes its
  // own.
  std::optional<ClientEvent> copia(const B& corpo, bool outgoing = true, std::string uid = "copiato") {
    return evento(col_magazzino([&](store::Store& s) {
      return apply_sibling_copy(engine(), s, c.address, uid, corpo, etichette, kAt, outgoing, true);
    }));
  }
  // Asks for a page of one row, which the tests take as the latest written; a failed read and an
  // empty conversation both give nothing.
  std::optional<store::StoredMessage> ultima() {
    auto rows = col_magazzino([&](store::Store& s) { return store::list_messages_page(s, c.address, 1); });
    if (!rows || rows->empty()) return std::nullopt;
    return rows->back();
  }

  // True only when the contact was read, exists and is pinned.
  bool letto_pinned() {
    auto got = col_magazzino([&](store::Store& s) { return store::get_contact(s, c.address); });
    return got && *got && (*got)->pinned;
  }

  // A fixed time for the copies, so that a row's time can be told from the time of the test clock.
  static constexpr std::uint64_t kAt = 1'699'999'000'000;
  protocol::Contact c;
  std::string peer;
  std::vector<std::string> etichette{"archivio#00"};
};

// Text gives a row and an event in either direction. The cases without a state must leave the
// conversation as it was.
TEST_F(CopiaTest, AContentCopyIsWrittenInItsDirection) {
  struct Caso {
    const char* nome;
    B corpo;
    bool outgoing;
    std::optional<std::string> stato;
  };
  const Caso casi[] = {
      {"outgoing text", testo("ciao"), true, "inviato"},
      {"incoming text", testo("ciao"), false, "ricevuto"},
      {"text of white space only", testo(" \t\n"), true, std::nullopt},
      {"incoming view-once signal", B{B::Visione{"uid", std::nullopt, std::nullopt, 0, {}}}, false, std::nullopt},
      {"incoming wallpaper", B{B::Sfondo{std::nullopt, 3}}, false, std::nullopt},
      {"a receipt", B{B::Receipt{{"uid"}}}, true, std::nullopt},
  };
  for (const auto& caso : casi) {
    // The cases share one conversation, so the count is taken anew each time: it is 0 before the
    // first text, 1 before the second and 2 from then on. The two texts carry the same uid in
    // opposite directions, and both are written.
    const std::size_t prima = righe(c);
    auto esito = copia(caso.corpo, caso.outgoing);
    if (!caso.stato) {
      EXPECT_FALSE(esito) << caso.nome;
      EXPECT_EQ(righe(c), prima) << caso.nome;
      continue;
    }
    auto row = ultima();
    ASSERT_TRUE(row) << caso.nome;
    EXPECT_EQ(esito, std::optional<ClientEvent>(eventi::MessageSynced{peer, "ciao", kAt, row->id})) << caso.nome;
    EXPECT_EQ(row->state, *caso.stato) << caso.nome;
    EXPECT_EQ(row->outgoing, caso.outgoing) << caso.nome;
    EXPECT_EQ(row->at_ms, static_cast<std::int64_t>(kAt)) << caso.nome;
    EXPECT_EQ(row->message.uid, "copiato") << caso.nome;
    EXPECT_EQ(row->message.archive_recipients, etichette) << caso.nome;
    EXPECT_FALSE(row->expires_at) << caso.nome;
  }
  // The incoming wallpaper must leave no trace in the settings either, which the row count alone
  // would not show.
  EXPECT_FALSE(col_magazzino([&](store::Store& s) { return store::sfondo_comune_get(s, peer); }).value());
}

TEST_F(CopiaTest, ACopiedRowTakesTheConversationsTimerAndForwardedMark) {
  // The timer is in seconds and the row's times in milliseconds: 60 becomes 60'000, counted from
  // the time of the copy, kAt, and not from when it is applied here.
  col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::conversation_timer_put(s, c.address, 60, 1)); });
  ASSERT_TRUE(copia(B{B::Inoltrato{testo("girato")}}));
  auto row = ultima();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->expires_at, static_cast<std::int64_t>(kAt + 60'000));
  EXPECT_TRUE(row->message.forwarded);
  EXPECT_EQ(row->message.body, "girato");
}

// No message "bersaglio" is stored here, and the reaction is kept all the same. An empty reaction
// removes ours and still gives an event, with the empty text in it.
TEST_F(CopiaTest, OurReactionFromAnotherDeviceIsPutAndTakenBack) {
  EXPECT_EQ(copia(B{B::Reaction{"bersaglio", "+"}}),
            std::optional<ClientEvent>(eventi::ReactionChanged{peer, "bersaglio", "io", "+"}));
  auto reazioni = [&] {
    return col_magazzino([&](store::Store& s) { return store::reactions_of_message(s, c.address, "bersaglio"); });
  };
  ASSERT_EQ(reazioni()->size(), 1U);
  EXPECT_EQ(reazioni()->front().second, "+");
  EXPECT_EQ(copia(B{B::Reaction{"bersaglio", ""}}),
            std::optional<ClientEvent>(eventi::ReactionChanged{peer, "bersaglio", "io", ""}));
  EXPECT_TRUE(reazioni()->empty());
}

TEST_F(CopiaTest, AnEditChangesOnlyALiveMessageOfItsDirection) {
  const auto mio = riga(c, "prima", true, "m1");
  const auto suo = riga(c, "sua", false, "s1");
  EXPECT_EQ(copia(B{B::Edit{"m1", "dopo"}}), std::optional<ClientEvent>(eventi::MessageEdited{peer, "m1", "dopo", mio}));
  EXPECT_EQ(letta(mio)->message.body, "dopo");
  EXPECT_TRUE(letta(mio)->message.edited);
  // Our own edit never reaches the counterpart's message, nor one that is not there.
  EXPECT_EQ(copia(B{B::Edit{"s1", "no"}}), std::optional<ClientEvent>{});
  EXPECT_EQ(copia(B{B::Edit{"manca", "no"}}), std::optional<ClientEvent>{});
  EXPECT_EQ(letta(suo)->message.body, "sua");
  // Nor an empty text, nor a deleted message.
  EXPECT_EQ(copia(B{B::Edit{"m1", "  "}}), std::optional<ClientEvent>{});
  // The deletion comes last because m1 must be live for the checks above; from here on an edit is
  // refused and the row stays deleted.
  ASSERT_TRUE(copia(B{B::Elimina{"m1"}}));
  EXPECT_EQ(copia(B{B::Edit{"m1", "ancora"}}), std::optional<ClientEvent>{});
  EXPECT_TRUE(letta(mio)->message.deleted);
}

TEST_F(CopiaTest, AnEditThatDropsTheLinkDropsItsPreviewAndImage) {
  const std::string url = "https://esempio.it/pagina";
  // The attachment of a row may be the preview's own image or a separate file, and the edit must
  // tell them apart. l1 holds the preview's image and loses both; l2 holds "foto" and loses just
  // the preview; l3 still has the link inside its new text and keeps the preview.
  auto immagine = allegato("anteprima");
  protocol::AnteprimaLink anteprima{url, "Titolo", "", immagine};
  const auto con_immagine = riga(c, "guarda " + url, true, "l1", immagine, anteprima);
  const auto con_altro = riga(c, "guarda " + url, true, "l2", allegato("foto"), anteprima);
  const auto resta = riga(c, "guarda " + url, true, "l3", std::nullopt, anteprima);

  ASSERT_TRUE(copia(B{B::Edit{"l1", "niente link"}}));
  EXPECT_FALSE(letta(con_immagine)->message.anteprima);
  EXPECT_FALSE(letta(con_immagine)->message.attachment);
  ASSERT_TRUE(copia(B{B::Edit{"l2", "niente link"}}));
  EXPECT_FALSE(letta(con_altro)->message.anteprima);
  EXPECT_EQ(letta(con_altro)->message.attachment, allegato("foto"));
  ASSERT_TRUE(copia(B{B::Edit{"l3", "sempre " + url + " qui"}}));
  EXPECT_EQ(letta(resta)->message.anteprima, anteprima);
}

TEST_F(CopiaTest, ADeletionLooksOnlyAtItsDirection) {
  const auto suo = riga(c, "sua", false, "s1");
  // s1 was received, so a deletion in the outgoing direction finds no row; the same body applied
  // as incoming deletes it.
  EXPECT_EQ(copia(B{B::Elimina{"s1"}}, true), std::optional<ClientEvent>{});
  EXPECT_FALSE(letta(suo)->message.deleted);
  EXPECT_EQ(copia(B{B::Elimina{"s1"}}, false),
            std::optional<ClientEvent>(eventi::MessageDeleted{peer, "s1", suo}));
  EXPECT_TRUE(letta(suo)->message.deleted);
}

TEST_F(CopiaTest, ConversationSettingsCopiedFromAnotherDevice) {
  EXPECT_EQ(copia(B{B::Timer{30}}), std::optional<ClientEvent>(eventi::TimerChanged{peer, 30, true}));
  EXPECT_EQ(col_magazzino([&](store::Store& s) { return store::conversation_timer_get(s, c.address); }), 30U);
  EXPECT_EQ(copia(B{B::NienteSchermate{true}}),
            std::optional<ClientEvent>(eventi::NienteSchermate{peer, true, true, false}));
  B::StatoConversazione stato;
  stato.peer = peer;
  stato.pinned = true;
  // After this copy the last flag of the event turns from false to true, while the pin set just
  // above must not reach the contact.
  stato.niente_schermate_suo = true;
  EXPECT_EQ(copia(B{stato}), std::optional<ClientEvent>(eventi::NienteSchermate{peer, true, true, true}));
  // Only its screenshot flags: the pin is the conversation-state copy's to make.
  EXPECT_FALSE(letto_pinned());
  // An incoming notice of a screenshot becomes a system row, in the state "di_sistema" and not
  // "ricevuto".
  EXPECT_EQ(copia(B{B::SchermataFatta{}}, false), std::optional<ClientEvent>(eventi::SchermataFatta{peer, false}));
  auto row = ultima();
  ASSERT_TRUE(row && row->message.sistema);
  EXPECT_EQ(row->state, "di_sistema");
  EXPECT_EQ(*row->message.sistema, protocol::RigaDiSistema{protocol::RigaDiSistema::SchermataFatta{false}});
  auto sfondo = B{B::Sfondo{protocol::SfondoComune{protocol::SfondoComune::DiSerie{Bytes{1}}}, 4}};
  EXPECT_EQ(copia(sfondo, true, "sfondo-uid"), std::optional<ClientEvent>(eventi::SfondoCondiviso{peer, true}));
}

// The copy of our own opening of the counterpart's view-once photo, made on another device.
TEST_F(CopiaTest, OurViewOnceOpeningElsewhereSpendsTheViewHereAndWithdrawsTheAttachment) {
  auto foto = allegato("blob-a-vista");
  // A photo with one view left: its row holds a_vista_rif until the view is spent.
  foto.visioni = 1;
  const auto sua = riga(c, "", false, "vista", foto);
  // The body names the photo by the uid of its row, "vista"; the copy has a separate uid of its
  // own, given below.
  const B::Visione aperta{"vista", std::nullopt, std::nullopt, 0, {"io"}};
  // Only our own opening counts: the counterpart's copy direction writes nothing.
  EXPECT_EQ(copia(B{aperta}, false), std::optional<ClientEvent>{});
  EXPECT_TRUE(letta(sua)->message.a_vista_rif);

  EXPECT_EQ(copia(B{aperta}, true, "uid-della-copia"),
            std::optional<ClientEvent>(eventi::VistaLimitata{peer, std::nullopt, sua, 0, false}));
  EXPECT_FALSE(letta(sua)->message.a_vista_rif);
  // Dropping the reference is half of the work: the blob is also entered among those to withdraw,
  // under the name of the contact it belongs to.
  EXPECT_EQ(col_magazzino([&](store::Store& s) { return store::da_ritirare_get(s, "blob-a-vista"); }).value(), "amica");
}

}  // namespace
}  // namespace qv::client::test
