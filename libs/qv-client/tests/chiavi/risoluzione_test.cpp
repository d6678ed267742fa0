
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "prova_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/prechiavi.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

struct Risoluzioni : ::testing::Test {
  Risoluzioni() {
    auto store = t.engine().store.lock();
    EXPECT_TRUE(store::identity_save(*store, noi.indirizzo, noi.nome_utente, noi.dispositivi.front().firma,
                                     servizio::prova::seme_casuale()));
  }

  // Signed and last-resort prekeys for every device.
  void pubblica(const AccountDiProva& a) {
    for (const auto& d : a.dispositivi) {
      auto firmata = protocol::make_signed_prekey(system_random(), 1, a.indirizzo, d.id, d.firma);
      auto kem = protocol::make_kem_prekey(system_random(), 4294967295u, a.indirizzo, d.id, d.firma);
      auto richiesta = trasporto::build_key_upload(d.firma, a.indirizzo, d.id, {}, {});
      richiesta.signed_prekey = firmata.prekey;
      richiesta.kem_last_resort = kem.prekey;
      EXPECT_TRUE(t.corri(trasporto::upload_prekeys(*t.engine().net, richiesta)));
    }
  }
  // Whoever is registered gets entries in the log: one per ACI, one per name.
  void riempi_il_registro(std::size_t account) {
    for (std::size_t i = 0; i < account; ++i) {
      AccountDiProva("riempitivo" + std::to_string(riempitivi++)).registra(t.servizio.stato());
    }
  }
  CheckpointKt del_servizio(std::uint64_t n) { return {n, to_hex(t.servizio.stato().radice_registro(n))}; }
  void conserva_checkpoint(const CheckpointKt& c) {
    auto store = t.engine().store.lock();
    ASSERT_TRUE(store::kt_checkpoint_put(*store, static_cast<std::int64_t>(c.size), c.root));
  }
  std::optional<CheckpointKt> checkpoint() {
    auto store = t.engine().store.lock();
    return *stored_checkpoint(*store);
  }
  std::vector<Uuid> con_sessione(const protocol::IdentityAddress& a) {
    auto store = t.engine().store.lock();
    return *store::session_device_ids(*store, a);
  }
  std::expected<ResolvedPeer, ClientError> risolvi(PeerRef peer, bool salva = true,
                                                   protocol::IdentityPublic nota = {},
                                                   std::optional<Uuid> escluso = std::nullopt) {
    auto identita = [&] {
      auto store = t.engine().store.lock();
      return *store::identity_load(*store);
    }();
    return t.corri(resolve_peer_keys(t.engine(), std::move(peer), nota, noi.indirizzo, identita, escluso, salva));
  }
  std::size_t viste(std::string_view inizio) {
    const auto v = t.servizio.stato().controlli().viste();
    return static_cast<std::size_t>(std::ranges::count_if(v, [&](const std::string& s) { return s.starts_with(inizio); }));
  }

  test::ClientColServizio t;
  AccountDiProva noi{"noi"};
  std::size_t riempitivi = 0;
};

std::vector<Uuid> ids_di(const AccountDiProva& a) {
  std::vector<Uuid> out;
  for (const auto& d : a.dispositivi) out.push_back(d.id);
  std::ranges::sort(out);
  return out;
}

TEST_F(Risoluzioni, TreDispositiviTreSessioniInUnaTransazione) {
  AccountDiProva bea("bea", 3);
  bea.registra(t.servizio.stato());
  pubblica(bea);
  t.servizio.stato().controlli().azzera();

  auto risolto = risolvi(PeerRef::username("bea"));
  ASSERT_TRUE(risolto) << error_text(risolto.error());
  EXPECT_EQ(risolto->address, bea.indirizzo);
  ASSERT_EQ(risolto->initial_messages.size(), 3u);
  EXPECT_EQ(con_sessione(bea.indirizzo), ids_di(bea));
  EXPECT_EQ(viste("GET /v1/keys/-"), 1u);
  // The log was seen for the first time: the checkpoint is the tree the bundles came with.
  EXPECT_EQ(checkpoint(), del_servizio(t.servizio.stato().dimensione_registro()));
  {
    auto store = t.engine().store.lock();
    auto contatto = *store::get_contact(*store, bea.indirizzo);
    ASSERT_TRUE(contatto);
    EXPECT_EQ(contatto->username, "bea");
    EXPECT_EQ(contatto->identity, bea.dispositivi.front().identita);
    EXPECT_TRUE(*store::get_device_list(*store, bea.indirizzo));
  }
  const auto eventi = drain_events(t.engine());
  ASSERT_EQ(eventi.size(), 2u);
  EXPECT_EQ(eventi[0], ClientEvent(eventi::KtFirstSighting{}));
  const auto* aggiunto = std::get_if<eventi::ContactAdded>(&eventi[1]);
  ASSERT_TRUE(aggiunto);
  EXPECT_EQ(aggiunto->peer, protocol::address_to_text(bea.indirizzo));
  EXPECT_EQ(aggiunto->name, "bea");
  EXPECT_TRUE(aggiunto->name_verified);
  EXPECT_FALSE(aggiunto->safety_number.empty());

  // What each first envelope carries names the prekeys the device published, and the stored
  // session keeps it until the envelope leaves.
  for (const auto& [device, iniziale] : risolto->initial_messages) {
    EXPECT_EQ(iniziale.sender, noi.indirizzo);
    EXPECT_EQ(iniziale.signed_prekey_id, 1u);
    EXPECT_EQ(iniziale.kem_prekey_id, 4294967295u);
    EXPECT_FALSE(iniziale.one_time_prekey_id);
    auto stored = [&] {
      auto store = t.engine().store.lock();
      return **store::session_get(*store, bea.indirizzo, device);
    }();
    auto snapshot = protocol::session_snapshot_from_stored(ByteView(stored));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->iniziale, iniziale);
    EXPECT_EQ(snapshot->peer, bea.indirizzo);
  }

  // A second resolution finds a session for every device: nothing new is opened or written.
  t.servizio.stato().controlli().azzera();
  auto di_nuovo = risolvi(PeerRef::username("bea"));
  ASSERT_TRUE(di_nuovo) << error_text(di_nuovo.error());
  EXPECT_TRUE(di_nuovo->initial_messages.empty());
  EXPECT_EQ(viste("GET /v1/keys/-"), 1u);
  EXPECT_TRUE(drain_events(t.engine()).empty());
}

// The log grows while a resolution checks it: each consistency check the client asks for moves
// the stored checkpoint on to the next tree, as a concurrent resolution would.
struct RegistroInMoto : Risoluzioni {
  RegistroInMoto() {
    riempi_il_registro(2);
    iniziale = del_servizio(t.servizio.stato().dimensione_registro());
    conserva_checkpoint(iniziale);
    for (int i = 0; i < 4; ++i) {
      riempi_il_registro(1);
      tappe.push_back(del_servizio(t.servizio.stato().dimensione_registro()));
    }
    bea.registra(t.servizio.stato());
    pubblica(bea);
    t.servizio.stato().controlli().azzera();
  }

  // The first move comes once the bundles are served, before the client checks the entry; each
  // later one when the client asks how the tree it holds extends to the served one.
  void muovi(std::size_t quante) {
    t.servizio.stato().controlli().spia([this, quante](const servizio::Richiesta& r, bool gestita) {
      if (!gestita || mosse >= quante) return;
      const bool bundle = r.percorso == "/v1/keys/-";
      const bool dalla_tappa = r.percorso == "/v1/kt/consistency" && mosse > 0 &&
                               r.query.starts_with("old_size=" + std::to_string(tappe[mosse - 1].size) + "&");
      if (!bundle && !dalla_tappa) return;
      conserva_checkpoint(tappe[mosse++]);
    });
  }
  std::size_t controlli_dalle_tappe() {
    std::size_t n = 0;
    for (const auto& tappa : tappe) n += viste("GET /v1/kt/consistency?old_size=" + std::to_string(tappa.size) + "&");
    return n;
  }

  AccountDiProva bea{"bea", 3};
  CheckpointKt iniziale;
  std::vector<CheckpointKt> tappe;
  std::size_t mosse = 0;
};

TEST_F(RegistroInMoto, UnaMossaDuranteIlControlloUnaRipresaPoiIlCommit) {
  muovi(2);
  auto risolto = risolvi(PeerRef::username("bea"));
  ASSERT_TRUE(risolto) << error_text(risolto.error());
  EXPECT_EQ(risolto->initial_messages.size(), 3u);
  EXPECT_EQ(con_sessione(bea.indirizzo), ids_di(bea));
  // The entry was checked from the first tree, then once more from the second.
  EXPECT_EQ(controlli_dalle_tappe(), 2u);
  EXPECT_EQ(checkpoint(), del_servizio(t.servizio.stato().dimensione_registro()));
}

TEST_F(RegistroInMoto, UnCheckpointCheNonSiFermaNonLasciaNulla) {
  muovi(4);
  auto risolto = risolvi(PeerRef::username("bea"));
  ASSERT_FALSE(risolto);
  EXPECT_EQ(risolto.error(), errore<Codice::key_transparency>(
                                 "il checkpoint del registro ha continuato a spostarsi durante la verifica"));
  // Three log checks in all, and nothing of the resolution in the store.
  EXPECT_EQ(controlli_dalle_tappe(), 3u);
  EXPECT_TRUE(con_sessione(bea.indirizzo).empty());
  auto store = t.engine().store.lock();
  EXPECT_FALSE(*store::get_contact(*store, bea.indirizzo));
  EXPECT_FALSE(*store::get_device_list(*store, bea.indirizzo));
  EXPECT_EQ(*stored_checkpoint(*store), tappe[3]);
}

}  // namespace
}  // namespace qv::client
