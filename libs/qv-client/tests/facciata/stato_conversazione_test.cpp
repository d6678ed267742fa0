/*
 * Drives set_conversation_state against a test store and checks what a block, an unblock, a mute
 * or an acceptance leaves behind. A typical case saves a contact, applies a patch, then reads the
 * effects from several places: the stored contact, the messages handed to the sending port, the
 * ordered steps in dintorni->passi, the interface events and the states sent to our own devices.
 * The last test calls withdraw_photo_from directly, on a virtual clock with a slow port, to check
 * its time limit.
 */
#include "qv/client/facciata/stato_conversazione.hpp"

#include <gtest/gtest.h>

#include "dintorni_di_prova.hpp"
#include "facciata_di_prova.hpp"
#include "qv/client/facciata/dintorni_del_blocco.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/invio.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Stores our own profile with a photo at version 4, visible to the audience in chi. The tests
// compare against that 4 to see whether a withdrawal raised it. The ASSERT inside needs a void
// function, and on failure it leaves this helper but not the calling test.
void con_foto(store::Store& store, std::string chi) {
  protocol::Profilo p;
  p.foto = protocol::AttachmentRef{};
  p.foto->id = "foto-1";
  p.foto_versione = 4;
  p.foto_visibile_a = std::move(chi);
  const Bytes jpeg = {0xff, 0xd8, 0xff};
  ASSERT_TRUE(store::in_write_transaction(
      store, [&](store::Store& s) { return store::profilo_save(s, p, ByteView(jpeg), protocol::StatoMiaFoto{}); }));
}

struct StatoConversazione : FacciataTest {
  // Member initialisers run before this body, so dintorni already exists although it is declared
  // further down. The engine and the tests then share one recorder.
  StatoConversazione() { engine().dintorni_del_blocco = dintorni; }
  ConversationStatePatch blocca() {
    ConversationStatePatch p;
    p.blocked = true;
    return p;
  }
  // The peers whose profile the interface was told to redraw.
  std::vector<std::string> profili_aggiornati() {
    // Keeps order and duplicates, so a peer announced twice would fail the equality checks below.
    std::vector<std::string> out;
    for (const auto& e : drain_events(engine())) {
      if (const auto* p = std::get_if<eventi::ProfiloAggiornato>(&e)) out.push_back(p->peer);
    }
    return out;
  }
  std::shared_ptr<DintorniDiProva> dintorni = std::make_shared<DintorniDiProva>();
};

TEST_F(StatoConversazione, BlockingWithdrawsFirstThenCleansUpAndTellsOurDevices) {
  auto c = contatto("anna");
  // Both marks start set so that the test can see the block clear them.
  c.pinned = c.manual_unread = true;
  // Only someone we have written to has seen the photo.
  c.gli_avevo_scritto = true;
  c.foto = protocol::AttachmentRef{};
  c.foto->id = "sua";
  c.foto_versione = 2;
  salva(c);
  // The temporary lock ends with this statement, so the store is free again when
  // set_conversation_state runs.
  con_foto(*engine().store.lock(), "contatti");

  // The result has two layers: the outer one says the call succeeded, the bool inside says whether
  // a contact was found.
  auto found = set_conversation_state(*client, testo(c), blocca());
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);

  // The notice went while the peer was still a contact that may see the photo.
  ASSERT_EQ(porta->mandati.size(), 1u);
  EXPECT_EQ(porta->mandati[0].first, testo(c));
  EXPECT_TRUE(std::holds_alternative<protocol::MessageBody::Typing>(porta->mandati[0].second.value));
  {
    auto store = engine().store.lock();
    auto profilo = store::load_profilo(*store);
    ASSERT_TRUE(profilo);
    // Version 4 from con_foto goes up by one to 5. The picture itself stays stored, and its
    // rotation is marked as due rather than done here.
    EXPECT_EQ(profilo->foto_versione, 5u);
    EXPECT_TRUE(store::meta_get(*store, kMiaFotoJpeg).value().has_value());
    EXPECT_TRUE(store::mia_foto_stato_get(*store).value().ruota_dovuta);
  }
  // The order matters: the two withdrawal steps come before the two clean-up steps, and comparing
  // whole vectors also catches a missing or repeated step.
  EXPECT_EQ(dintorni->passi, (std::vector<std::string>{"storie ritirate " + testo(c), "foto da ruotare",
                                                       "storie tolte", "consegna diretta tolta"}));
  const auto after = letto(c);
  EXPECT_TRUE(after.blocked);
  EXPECT_FALSE(after.pinned);
  EXPECT_FALSE(after.manual_unread);
  EXPECT_FALSE(after.foto);
  EXPECT_EQ(profili_aggiornati(), std::vector<std::string>{testo(c)});
  const auto stati = miei_stati();
  ASSERT_EQ(stati.size(), 1u);
  EXPECT_EQ(stati[0].peer, testo(c));
  EXPECT_EQ(stati[0].blocked, true);
  // The test never moves the clock, so the decision time must equal its present reading.
  EXPECT_EQ(stati[0].deciso_at_ms, orologio->ms.load());
}

TEST_F(StatoConversazione, BlockingAgainSkipsTheWithdrawalButRepeatsTheRest) {
  auto c = contatto("bea");
  c.blocked = true;
  salva(c);
  con_foto(*engine().store.lock(), "contatti");
  // Comparing the result with true passes only if the call succeeded and the bool inside is true,
  // so an error fails here too.
  ASSERT_EQ(set_conversation_state(*client, testo(c), blocca()), true);
  EXPECT_TRUE(porta->mandati.empty());
  EXPECT_EQ(dintorni->passi, (std::vector<std::string>{"storie tolte", "consegna diretta tolta"}));
  EXPECT_EQ(miei_stati().size(), 1u);
  // No photo of the peer was held: the interface has nothing to redraw.
  EXPECT_TRUE(profili_aggiornati().empty());
}

TEST_F(StatoConversazione, BlockingAStrangerCleansNothingAndTellsNobody) {
  con_foto(*engine().store.lock(), "contatti");
  const std::string stranger = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001";
  // A well-formed address without a contact gives false, not an error. The recorded step shows
  // that the stories are withdrawn before the missing contact ends the work.
  ASSERT_EQ(set_conversation_state(*client, stranger, blocca()), false);
  EXPECT_TRUE(porta->mandati.empty());
  EXPECT_EQ(dintorni->passi, (std::vector<std::string>{"storie ritirate " + stranger}));
  EXPECT_TRUE(miei->inviati.empty());
}

TEST_F(StatoConversazione, PhotoHiddenFromContactsIsNotWithdrawn) {
  auto c = contatto("carla");
  con_foto(*engine().store.lock(), "nessuno");
  ASSERT_EQ(set_conversation_state(*client, testo(c), blocca()), true);
  EXPECT_TRUE(porta->mandati.empty());
  // Still the version con_foto stored: the block succeeded without touching our photo.
  EXPECT_EQ(store::load_profilo(*engine().store.lock()).value().foto_versione, 4u);
}

TEST_F(StatoConversazione, UnblockingExcludesFromDirectDeliveryEvenWithoutAContact) {
  ConversationStatePatch p;
  p.blocked = false;
  const std::string stranger = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000002";
  // No contact is found, yet the readmission is recorded with the clock's time, so this step does
  // not depend on a stored contact.
  ASSERT_EQ(set_conversation_state(*client, stranger, p), false);
  EXPECT_EQ(dintorni->passi, (std::vector<std::string>{"riammessa alle " + std::to_string(orologio->ms.load())}));

  auto c = contatto("dora");
  c.blocked = true;
  salva(c);
  // Drops the stranger's step, so the count below covers the second call alone.
  dintorni->passi.clear();
  ASSERT_EQ(set_conversation_state(*client, testo(c), p), true);
  EXPECT_FALSE(letto(c).blocked);
  EXPECT_EQ(dintorni->passi.size(), 1u);
  ASSERT_EQ(miei_stati().size(), 1u);
  EXPECT_EQ(miei_stati()[0].blocked, false);
}

TEST_F(StatoConversazione, MuteArchiveAndAcceptance) {
  auto c = contatto("elena");
  c.pinned = true;
  salva(c);
  // Moves the clock on by a second after the contact was saved, so the decision time checked below
  // has to come from the moment of the call.
  orologio->ms += 1'000;
  ConversationStatePatch p;
  p.archived = true;
  // 28,800,000 ms is eight hours from the moved clock.
  p.muted_until_ms = std::optional<std::uint64_t>(orologio->ms + 28'800'000);
  ASSERT_EQ(set_conversation_state(*client, testo(c), p), true);
  const auto after = letto(c);
  EXPECT_TRUE(after.archived);
  // The patch never mentions the pin: archiving alone removes it.
  EXPECT_FALSE(after.pinned);
  EXPECT_EQ(after.muted_until_ms, orologio->ms + 28'800'000);
  ASSERT_EQ(miei_stati().size(), 1u);
  EXPECT_EQ(miei_stati()[0].deciso_at_ms, orologio->ms.load());

  ConversationStatePatch accept;
  accept.accetta = true;
  const protocol::IdentityAddress stranger{protocol::RealmId::public_realm(), Uuid::random()};
  // False because no contact exists, but the acceptance is still kept as a mark under the address.
  ASSERT_EQ(set_conversation_state(*client, protocol::address_to_text(stranger), accept), false);
  EXPECT_TRUE(store::accettata_mark_exists(*engine().store.lock(), stranger).value());

  auto bad = set_conversation_state(*client, "non un indirizzo", p);
  // This tests the outer result, not the bool inside: text that is no address is an error, while
  // an unknown peer is a successful false.
  EXPECT_FALSE(bad);
}

// The withdrawal waits for the send at most five seconds of the engine's clock.
class PortaLenta final : public PortaDiInvio {
 public:
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine, SendRequest) override {
    // Sleeps on the engine's clock, so the minute passes in virtual time. It is far longer than
    // the five-second limit, so the send cannot finish first.
    co_await esecuzione::sleep_for(*engine.orologio, std::chrono::seconds(60));
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }
};

TEST(RitiroDellaFoto, GivesUpAfterFiveSecondsOfTheClock) {
  // Declared before the client and so destroyed after it: the database is closed before its folder
  // goes.
  TemporaryFolder cartella;
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  ClientServices services;
  services.orologio = orologio;
  Client client = apri(config_di_prova(cartella.path / "m.db"), std::move(services));
  Engine& engine = test_engine(client);
  engine.porta_di_invio = std::make_shared<PortaLenta>();
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = "lento";
  // Only someone we have written to has seen the photo.
  c.gli_avevo_scritto = true;
  {
    // This scope gives the lock back before the coroutine runs and needs the store.
    auto store = engine.store.lock();
    Key32 seed{};
    seed.fill(1);
    ASSERT_TRUE(store::identity_save(*store, {protocol::RealmId::public_realm(), Uuid::random()}, "io",
                                     SecretKey32(seed), SecretKey32(seed)));
    ASSERT_TRUE(store::put_contact(*store, c, 1));
    con_foto(*store, "contatti");
  }
  std::vector<std::string> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r.messaggio); });

  boost::asio::io_context ctx;
  const auto start = orologio->adesso();
  esecuzione::corri(ctx, *orologio, withdraw_photo_from(engine, c.address));
  // The sink refers to the local righe, so it is taken out before that vector goes away.
  esecuzione::imposta_scarico({});

  // Virtual time allows an exact comparison: five seconds, not the port's sixty.
  EXPECT_EQ(orologio->adesso() - start, std::chrono::seconds(5));
  // Exactly one line is logged, and it names neither the peer nor the address.
  EXPECT_EQ(righe, std::vector<std::string>{"foto tolta a chi si blocca: rete troppo lenta"});
  // The withdrawal stands although the notice did not go.
  EXPECT_TRUE(store::mia_foto_stato_get(*engine.store.lock()).value().ruota_dovuta);
}

}  // namespace
}  // namespace qv::client::test
