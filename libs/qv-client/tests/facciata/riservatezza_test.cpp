/*
 * Exercises the privacy settings through the client and then looks in the store, and at what the
 * fake port recorded, for what really changed. Most blocks take the store lock in a scope of their
 * own, so that it is released before the next client call. The settings covered are restarting
 * from the log, passing through the server, who may call, and the screenshot ban, which also
 * depends on a message reaching the peer.
 */
#include "qv/client/facciata/riservatezza.hpp"

#include <gtest/gtest.h>

#include "facciata_di_prova.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::client::test {
namespace {

using Riservatezza = FacciataTest;

TEST_F(Riservatezza, RestartFromTheLogClearsEverythingTogether) {
  // With no verified contact the restart still succeeds and reports 0 cleared marks.
  auto none = riparti_dal_registro(*client);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);

  std::vector<protocol::Contact> verified;
  for (std::string name : {"a1", "a2", "a3"}) {
    auto c = contatto(name);
    c.verified = true;
    salva(c);
    verified.push_back(c);
  }
  // This contact is not verified, so the final count must be 3 and not 4.
  contatto("non_verificato");
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::kt_checkpoint_put(*store, 10, "radice"));
    ASSERT_TRUE(store::kt_alarm_set_once(*store, "allarme"));
  }
  // A failure on the last contact leaves the checkpoint, the alarm and the other marks.
  {
    auto store = engine().store.lock();
    // Both triggers are needed for the write to fail whether the contact is inserted or updated.
    // Being TEMP they belong to this connection and leave the schema on disk alone.
    ASSERT_TRUE(store->connection().exec(
        "CREATE TEMP TRIGGER ferma BEFORE INSERT ON contacts BEGIN SELECT RAISE(ABORT, 'fermo'); END;"
        "CREATE TEMP TRIGGER ferma2 BEFORE UPDATE ON contacts BEGIN SELECT RAISE(ABORT, 'fermo'); END;"));
  }
  EXPECT_FALSE(riparti_dal_registro(*client));
  {
    auto store = engine().store.lock();
    EXPECT_TRUE(store::kt_checkpoint_get(*store).value().has_value());
    EXPECT_TRUE(store::kt_alarm_get(*store).value().has_value());
    // The triggers have to go before the second restart, or its contact writes would be aborted
    // too.
    ASSERT_TRUE(store->connection().exec("DROP TRIGGER ferma; DROP TRIGGER ferma2;"));
  }
  for (const auto& c : verified) EXPECT_TRUE(letto(c).verified);

  auto cleared = riparti_dal_registro(*client);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 3u);
  auto store = engine().store.lock();
  EXPECT_FALSE(store::kt_checkpoint_get(*store).value().has_value());
  EXPECT_FALSE(store::kt_alarm_get(*store).value().has_value());
}

// Reads the generation straight from its meta key, without the store's own getter, so that the
// stored form itself is checked. A missing value, or one that is not exactly 8 bytes, gives
// nullopt.
std::optional<std::uint64_t> generazione_grezza(store::Store& store) {
  auto raw = store::meta_get(store, "passa_dal_server_gen").value();
  if (!raw || raw->size() != 8) return std::nullopt;
  return ByteReader(*raw).u64_le();
}

TEST_F(Riservatezza, RelaySettingGenerationRoundTrips) {
  // Our other devices cannot be reached, so the announcement that the write starts in the
  // background keeps its mark for the checks below, however the threads are scheduled.
  miei->raggiungibili = false;
  const std::uint64_t now = orologio->ms;
  ASSERT_TRUE(write_passa_dal_server(*client, true));
  {
    auto store = engine().store.lock();
    const auto stored = store::get_passa_dal_server(*store).value();
    EXPECT_EQ(stored, (store::PassaDalServer{now, true}));
    // What the setter wrote is what the one reader reads, 8 bytes little-endian.
    EXPECT_EQ(generazione_grezza(*store), now);
    EXPECT_EQ(store::get_passa_dal_server_da_dire(*store).value(), now);
    // Clearing the mark here lets the next check show that an unchanged value does not set it
    // again.
    ASSERT_TRUE(store::set_passa_dal_server_da_dire(*store, std::nullopt));
  }
  EXPECT_EQ(read_passa_dal_server(*client), true);

  // The same value again writes nothing.
  orologio->ms += 10;
  ASSERT_TRUE(write_passa_dal_server(*client, true));
  {
    auto store = engine().store.lock();
    EXPECT_EQ(store::get_passa_dal_server(*store).value().generazione, now);
    EXPECT_FALSE(store::get_passa_dal_server_da_dire(*store).value().has_value());
  }

  struct Caso {
    std::uint64_t davanti_ms;
    bool atteso_piu_uno;
  };
  // A stored generation slightly ahead of the clock is passed by one: 5 ms ahead, the new one is
  // clock + 6, so it still grows. One 400 days ahead (34,560,000,000 ms) is not followed, and the
  // new generation is the clock itself.
  for (const Caso caso : {Caso{5, true}, Caso{400ull * 86'400'000, false}}) {
    const std::uint64_t clock = orologio->ms;
    const std::uint64_t stored = clock + caso.davanti_ms;
    {
      auto store = engine().store.lock();
      // Stored as false, so that writing true below is a change and takes a new generation.
      ASSERT_TRUE(store::set_passa_dal_server(*store, {stored, false}));
    }
    ASSERT_TRUE(write_passa_dal_server(*client, true));
    auto store = engine().store.lock();
    EXPECT_EQ(generazione_grezza(*store), caso.atteso_piu_uno ? stored + 1 : clock) << caso.davanti_ms;
  }
}

TEST_F(Riservatezza, LiveContactsAndRelayOnly) {
  auto live = contatto("viva");
  auto request = contatto("richiesta");
  request.richiesta = true;
  salva(request);
  auto blocked = contatto("bloccata");
  blocked.blocked = true;
  salva(blocked);
  auto severed = contatto("recisa");
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, severed.address, 1, 1));
  }
  // A well-formed address that belongs to no stored contact, unlike the plain word "testo" tried
  // beside it.
  const std::string stranger = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000003";
  EXPECT_TRUE(is_live_contact(*client, testo(live)));
  for (const auto& peer : {std::string("testo"), stranger, testo(request), testo(blocked), testo(severed)}) {
    EXPECT_FALSE(is_live_contact(*client, peer)) << peer;
  }
  {
    auto store = engine().store.lock();
    // Lifting the severing is enough to make the contact live again; its row is not saved anew.
    ASSERT_TRUE(store::reciso_ripristina_tx(*store, severed.address, 2));
  }
  EXPECT_TRUE(is_live_contact(*client, testo(severed)));

  // While the setting is off, a live contact may be reached directly but a stranger may not. Once
  // it is on, the live contact is relay only too.
  EXPECT_FALSE(relay_only_for_peer(*client, testo(live)));
  EXPECT_TRUE(relay_only_for_peer(*client, stranger));
  ASSERT_TRUE(write_passa_dal_server(*client, true));
  EXPECT_TRUE(relay_only_for_peer(*client, testo(live)));
}

TEST_F(Riservatezza, WhoMayCallAndTheSetAsideProposal) {
  ASSERT_TRUE(set_chi_puo_chiamarmi(*client, ChiPuo::Chiunque));
  // The choice is kept as a single byte, and Chiunque is 2.
  EXPECT_EQ(store::meta_get(*engine().store.lock(), "chi_puo_chiamarmi").value(), SecretBytes{2});

  // Forgetting succeeds when no proposal is set aside, so callers need not look first.
  EXPECT_TRUE(dimentica_proposta_di_chiamata(*client));
  const std::uint8_t x = 1;
  ASSERT_TRUE(store::meta_put(*engine().store.lock(), "proposta_di_chiamata", ByteView(&x, 1)));
  EXPECT_TRUE(dimentica_proposta_di_chiamata(*client));
  EXPECT_FALSE(store::meta_get(*engine().store.lock(), "proposta_di_chiamata").value().has_value());
}

TEST_F(Riservatezza, ScreenshotBanIsRecordedOnlyOnceThePeerWasTold) {
  auto c = contatto("anna");
  // The port refuses the message to the peer, so the call fails and the contact's own side of the
  // ban stays false.
  porta->riesce = false;
  EXPECT_FALSE(set_niente_schermate(*client, "Anna", true));
  EXPECT_FALSE(store::niente_schermate_get(*engine().store.lock(), c.address).value().mio);

  porta->riesce = true;
  ASSERT_TRUE(set_niente_schermate(*client, "anna", true));
  EXPECT_EQ(store::niente_schermate_get(*engine().store.lock(), c.address).value(), (store::NienteSchermate{true, false}));
  // The port records failed sends too: entry 0 is the refused attempt made as "Anna", entry 1 the
  // one that succeeded. The capital letter therefore did not stop the contact from being found.
  ASSERT_EQ(porta->mandati.size(), 2u);
  EXPECT_EQ(porta->mandati[1].first, testo(c));
  EXPECT_EQ(porta->mandati[1].second.value, protocol::MessageBody{protocol::MessageBody::NienteSchermate{true}}.value);

  auto unknown = set_niente_schermate(*client, "nessuno", true);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().codice(), Codice::contatto_sconosciuto);
  EXPECT_EQ(porta->mandati.size(), 2u);
  // A one-letter name fails on its length, before the question of whether such a contact exists.
  auto bad = set_niente_schermate(*client, "a", true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().codice(), Codice::username_lunghezza);
}

}  // namespace
}  // namespace qv::client::test
