#include "ricezione/impronta.hpp"

#include <gtest/gtest.h>

#include "prova_elaborazione.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/versione.hpp"

namespace qv::client {
namespace {

using test::Elaborante;
using test::testo;

// The write step as the opening runs it, with the real processing.
std::expected<OpenedContent, ClientError> scrivi(Elaborante& t, DeliveryContext& c) {
  stato_di(t.engine().ricezione).elaborazione = t.elaborazione;
  auto store = t.engine().store.lock();
  return ricezione::in_delivery_transaction(
      *store,
      [&](store::Store& s) {
        std::optional<SessioneViva> viva;
        return busta_vista_step(t.engine(), s, c, viva);
      },
      [](const auto&) { return true; });
}

store::VersioneDelMagazzino versione(Elaborante& t) {
  auto v = store::store_version(*t.engine().store.lock());
  prova::must(v);
  return *v;
}

// The opening here read "no session": the write step believes it while the store is unchanged,
// and reads the stored session once anything was written since.
TEST(ScritturaDellaConsegna, PrendeCioCheLAperturaHaLettoFinoAUnaScritturaNelMagazzino) {
  for (const bool scritto_nel_frattempo : {false, true}) {
    SCOPED_TRACE(scritto_nel_frattempo);
    Elaborante t;
    auto anna = t.mittente();
    const auto busta = t.busta(anna, testo("ciao"), Uuid::random().text());
    DeliveryContext c = t.contesto(anna, busta);
    c.letta = SessioneGiaLetta{versione(t), std::nullopt, std::nullopt};
    if (scritto_nel_frattempo) prova::must(store::meta_put(*t.engine().store.lock(), "altro", as_bytes("x")));

    auto scritta = scrivi(t, c);
    EXPECT_EQ(scritta.has_value(), scritto_nel_frattempo);
    if (!scritto_nel_frattempo) {
      EXPECT_EQ(scritta.error().codice(), Codice::contatto_sconosciuto);
    }
    EXPECT_EQ(t.noi.vista(busta), scritto_nel_frattempo);
  }
}

// Another message of the same device written between the opening and the write step: the
// session the opening read is behind, and saving it would bring back the used key.
TEST(ScritturaDellaConsegna, UnMessaggioScrittoNelFrattempoNonRiportaIndietroLaSessione) {
  Elaborante t;
  auto anna = t.mittente();
  const auto primo = t.busta(anna, testo("uno"), Uuid::random().text());
  const auto secondo = t.busta(anna, testo("due"), Uuid::random().text());
  DeliveryContext c = t.contesto(anna, secondo);
  {
    auto store = t.engine().store.lock();
    auto letta = ricezione::read_session(*store, anna.io.indirizzo, anna.io.id);
    prova::must(letta);
    c.letta = SessioneGiaLetta{*store::store_version(*store), std::move(*letta), std::nullopt};
  }
  ASSERT_TRUE(t.apri(anna, primo));

  ASSERT_TRUE(scrivi(t, c));
  const auto viva = t.noi.viva(anna.io);
  ASSERT_TRUE(viva);
  // Opened with the session from before the first, the second would have kept the first's key.
  EXPECT_FALSE(viva->ratchet.skipped.contains(protocol::SkippedId{primo.payload.header.ratchet_key, primo.payload.header.number}));
}

// The opening read the sender's contact with its session: the write step takes it while the store
// is unchanged, and reads the stored one once anything was written since. Here the opening saw the
// sender blocked, which the book no longer says.
TEST(ScritturaDellaConsegna, IlContattoLettoDallAperturaValeFinoAUnaScritturaNelMagazzino) {
  for (const bool scritto_nel_frattempo : {false, true}) {
    SCOPED_TRACE(scritto_nel_frattempo);
    Elaborante t;
    auto anna = t.mittente();
    t.contatto(anna, "anna");
    const auto busta = t.busta(anna, testo("ciao"), Uuid::random().text());
    DeliveryContext c = t.contesto(anna, busta);
    {
      auto store = t.engine().store.lock();
      auto letta = ricezione::read_session(*store, anna.io.indirizzo, anna.io.id);
      prova::must(letta);
      auto contatto = *store::get_contact(*store, anna.io.indirizzo);
      ASSERT_TRUE(contatto);
      contatto->blocked = true;
      c.letta = SessioneGiaLetta{*store::store_version(*store), std::move(*letta), std::move(contatto)};
    }
    if (scritto_nel_frattempo) prova::must(store::meta_put(*t.engine().store.lock(), "altro", as_bytes("x")));

    auto scritta = scrivi(t, c);
    ASSERT_TRUE(scritta) << error_text(scritta.error());
    EXPECT_TRUE(t.noi.vista(busta));
    EXPECT_EQ(t.noi.righe(anna.io.indirizzo), scritto_nel_frattempo ? 1u : 0u);
  }
}

// The intake found the envelope new, then a copy of it was handled (over a direct channel, say)
// before this delivery's write step: the step finds the copy instead of opening it again.
TEST(ScritturaDellaConsegna, UnaCopiaTrattataDopoLIngressoSiRiconosce) {
  Elaborante t;
  auto anna = t.mittente();
  const auto busta = t.busta(anna, testo("ciao"), Uuid::random().text());
  DeliveryContext c = t.contesto(anna, busta);
  c.non_vista_a = versione(t);
  ASSERT_TRUE(t.apri(anna, busta));

  auto scritta = scrivi(t, c);
  ASSERT_TRUE(scritta) << error_text(scritta.error());
  ASSERT_EQ(scritta->events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<eventi::CopiaGiaArrivata>(scritta->events.front()));
}

}  // namespace
}  // namespace qv::client
