
/*
 * Drives the client's checks of the key transparency log against a service run by the test
 * fixture. A history is fetched and verified, and on success the checkpoint in the client's store
 * (a tree size and its root in hex) moves to the size the service reports. Controls on the service
 * spoil proofs, hold back auditors or record requests, so the tests can check both the result and
 * what was asked. The later tests move the checkpoint through a second database connection in the
 * middle of a check, which makes the client retry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "prova_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/trasporto/api/prechiavi.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using servizio::prova::AccountDiProva;

protocol::KtLabel aci_di(const AccountDiProva& a) { return {protocol::KtLabel::Aci{a.indirizzo.aci}}; }

// The path defaults to nullopt because TEST_F builds the fixture without arguments.
struct StoriaDalServizio : ::testing::Test {
  explicit StoriaDalServizio(std::optional<std::filesystem::path> database = std::nullopt) : t(std::move(database)) {}

  // The store lock is held until return, so a test that locks the store itself does so in an inner
  // block that ends before this is called.
  std::optional<CheckpointKt> checkpoint() {
    auto store = t.engine().store.lock();
    return *stored_checkpoint(*store);
  }
  // Builds the expected checkpoint from the service's own tree at size n, independently of what
  // the client stored.
  CheckpointKt del_servizio(std::uint64_t n) {
    return {n, to_hex(t.servizio.stato().radice_registro(n))};
  }
  // Fetches the history without verifying it, so that tests can alter a genuine answer before
  // handing it to the checks. A failed request becomes a rete error that keeps the original text.
  StoriaServita storia_servita(const AccountDiProva& a) {
    auto r = t.corri(trasporto::fetch_kt_history(*t.engine().net, a.indirizzo.aci.text()));
    if (!r) return std::unexpected(errore<Codice::rete>(r.error().testo));
    return std::move(*r);
  }

  test::ClientColServizio t;
};

// With no checkpoint stored, the first history has nothing to be consistent with and simply sets
// one. The second must be linked to it by a consistency proof.
TEST_F(StoriaDalServizio, OgniVoceProvataEIlCheckpointAvanza) {
  AccountDiProva anna("anna");
  const auto catena = test::catena_ruotata(t, anna);
  EXPECT_FALSE(checkpoint());
  auto storia = t.corri(log_history_for_account(t.engine(), anna.indirizzo));
  ASSERT_TRUE(storia) << error_text(storia.error());
  // The keys come back in log order, the one before the rotation first.
  EXPECT_EQ(storia->log_keys,
            (std::vector<Key32>{catena.chiavi[0].identita.verifying, catena.chiavi[1].identita.verifying}));
  EXPECT_EQ(storia->atti, catena.atti);
  // Read before other accounts register: this size is the old_size of the consistency request
  // expected at the end.
  const std::uint64_t prima = t.servizio.stato().dimensione_registro();
  EXPECT_EQ(checkpoint(), del_servizio(prima));
  {
    // Accepting a history with proofs also leaves a lasting mark in the store. From then on a
    // history without proofs is refused, as SenzaProveFinoAllaPrimaConProve shows.
    auto store = t.engine().store.lock();
    EXPECT_TRUE(*store::kt_storie_con_prove_get(*store));
  }

  // The log grows; the next history is proven consistent with the checkpoint and moves it on.
  for (const char* nome : {"bruno", "carla"}) AccountDiProva(nome).registra(t.servizio.stato());
  AccountDiProva dario("dario");
  dario.registra(t.servizio.stato());
  ASSERT_TRUE(t.corri(log_history_for_account(t.engine(), dario.indirizzo)));
  const std::uint64_t dopo = t.servizio.stato().dimensione_registro();
  // Without growth the two sizes would be equal and the request looked for below would prove
  // nothing about moving forward.
  EXPECT_GT(dopo, prima);
  EXPECT_EQ(checkpoint(), del_servizio(dopo));
  const auto viste = t.servizio.stato().controlli().viste();
  const std::string consistenza = "GET /v1/kt/consistency?old_size=" + std::to_string(prima) + "&new_size=" + std::to_string(dopo);
  EXPECT_NE(std::ranges::find(viste, consistenza), viste.end());
}

// The account is genuine and only the proof is spoiled, so the failure comes from the root
// comparison. The checkpoint must still be empty afterwards: it is written after verification
// succeeds, not before.
TEST_F(StoriaDalServizio, UnaProvaSbagliataNonMuoveNulla) {
  AccountDiProva anna("anna");
  anna.registra(t.servizio.stato());
  t.servizio.stato().controlli().prova_sbagliata(true);
  auto storia = t.corri(log_history_for_account(t.engine(), anna.indirizzo));
  ASSERT_FALSE(storia);
  EXPECT_EQ(error_code(storia.error()), "key_transparency");
  EXPECT_EQ(error_text(storia.error()),
            "verifica di key transparency fallita: prova di key transparency non valida: radice non corrispondente");
  EXPECT_FALSE(checkpoint());
}

TEST_F(StoriaDalServizio, UnRegistroPiuCortoDelCheckpoint) {
  AccountDiProva anna("anna");
  anna.registra(t.servizio.stato());
  const std::uint64_t n = t.servizio.stato().dimensione_registro();
  {
    auto store = t.engine().store.lock();
    // The stored size is put 5 past the real one; with a log of 1 entry the error would carry 1
    // and 6. The root is 64 hex digits, the length of a 32-byte hash, and matches no tree the test
    // built.
    ASSERT_TRUE(store::kt_checkpoint_put(*store, static_cast<std::int64_t>(n + 5), std::string(64, 'a')));
  }
  t.servizio.stato().controlli().azzera();
  auto storia = t.corri(log_history_for_account(t.engine(), anna.indirizzo));
  ASSERT_FALSE(storia);
  EXPECT_EQ(storia.error(), errore<Codice::registro_ripartito>(n, n + 5));
  // A shorter log is refused on the sizes alone, before a consistency proof is requested.
  for (const auto& vista : t.servizio.stato().controlli().viste()) EXPECT_FALSE(vista.starts_with("GET /v1/kt/consistency"));
}

TEST_F(StoriaDalServizio, UnaVoceNonAncoraAttestata) {
  AccountDiProva anna("anna");
  // Auditors are frozen before the registration, so the new entry is in the log but lacks their
  // attestation. The client reports this as rete, not key_transparency, and stores no checkpoint.
  t.servizio.stato().controlli().congela_auditori(true);
  anna.registra(t.servizio.stato());
  auto storia = t.corri(log_history_for_account(t.engine(), anna.indirizzo));
  ASSERT_FALSE(storia);
  EXPECT_EQ(error_code(storia.error()), "rete");
  EXPECT_FALSE(checkpoint());
}

TEST_F(StoriaDalServizio, SenzaProveFinoAllaPrimaConProve) {
  AccountDiProva anna("anna");
  anna.registra(t.servizio.stato());
  auto servita = storia_servita(anna);
  ASSERT_TRUE(servita);
  auto senza = *servita;
  // Resetting the optional means that proofs are absent, which differs from a present but empty
  // list, the case tried in RifiutiDellaStoriaServita.
  senza.prove.reset();

  std::vector<esecuzione::RigaDiRegistro> righe;
  // The sink captures a local vector by reference, so it is removed right after the call and
  // before the vector can go out of scope.
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  auto accolta = t.corri(verify_peer_kt_history(t.engine(), senza, aci_di(anna)));
  esecuzione::imposta_scarico({});
  ASSERT_TRUE(accolta);
  EXPECT_EQ(*accolta, servita->entries);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].messaggio, "storia del registro senza prove da un server che non le ha mai date: invito come la 61");
  EXPECT_EQ(drain_events(t.engine()), (std::vector<ClientEvent>{eventi::KtFirstSighting{}}));
  EXPECT_FALSE(checkpoint()) << "una storia senza prove non muove il checkpoint";

  // The same history with its proofs is accepted and marks the server as one that gives them. The
  // copy without proofs, accepted a moment ago, is now refused.
  ASSERT_TRUE(t.corri(verify_peer_kt_history(t.engine(), *servita, aci_di(anna))));
  auto rifiutata = t.corri(verify_peer_kt_history(t.engine(), senza, aci_di(anna)));
  ASSERT_FALSE(rifiutata);
  EXPECT_EQ(error_text(rifiutata.error()),
            "verifica di key transparency fallita: la storia del registro non porta le prove d'inclusione, e questo "
            "server le ha gia' date");
  // The queue was last drained before these two calls, so neither the accepted history nor the
  // refused one raised an event.
  EXPECT_TRUE(drain_events(t.engine()).empty());
}

TEST_F(StoriaDalServizio, RifiutiDellaStoriaServita) {
  AccountDiProva anna("anna");
  anna.registra(t.servizio.stato());
  AccountDiProva bruno("bruno");
  bruno.registra(t.servizio.stato());
  const auto servita = *storia_servita(anna);
  // Here the entry is doubled but its proof is not, so the counts differ by one. In fuori_ordine
  // both are doubled: the counts agree and the repeated index has to be caught instead.
  auto una_in_meno = servita;
  una_in_meno.entries.push_back(una_in_meno.entries.front());
  auto fuori_ordine = servita;
  fuori_ordine.entries.push_back(fuori_ordine.entries.front());
  fuori_ordine.prove->push_back(fuori_ordine.prove->front());
  auto altra = servita;
  altra.entries.front().second.label = aci_di(bruno);
  auto vuota = servita;
  vuota.entries.clear();
  // The list of proofs stays present with zero elements, matching zero entries, and the empty
  // history is accepted.
  vuota.prove->clear();
  struct Caso {
    std::string nome;
    protocol::KtHistoryResponse storia;
    // Without a text the case must be accepted; otherwise the error must match it exactly.
    std::optional<std::string> testo;
  };
  const std::vector<Caso> casi = {
      {"una prova in meno", una_in_meno, "la storia del registro non porta una prova per ogni voce"},
      {"indice ripetuto", fuori_ordine, "una prova della storia non riguarda la voce o l'albero dichiarati"},
      {"un'altra etichetta", altra, "la storia servita e di un'altra etichetta"},
      {"vuota", vuota, std::nullopt},
  };
  for (const auto& c : casi) {
    auto esito = t.corri(verify_history_with_proofs(t.engine(), c.storia, aci_di(anna)));
    if (c.testo) {
      ASSERT_FALSE(esito) << c.nome;
      EXPECT_EQ(esito.error(), errore<Codice::key_transparency>(*c.testo)) << c.nome;
    } else {
      EXPECT_TRUE(esito) << c.nome;
    }
  }
}

// The missing auditor is reported on both fetches, while the first sighting depends on having no
// checkpoint. The first fetch stores one, so the second yields KtNoAuditor alone.
TEST(BundleControllati, SenzaAuditoriOgniVoltaPrimaVistaSoloSenzaCheckpoint) {
  test::ClientColServizio t(std::nullopt, false);
  AccountDiProva anna("anna");
  anna.registra(t.servizio.stato());
  const auto& d = anna.dispositivi.front();
  auto kem = protocol::make_kem_prekey(system_random(), 7, anna.indirizzo, d.id, d.firma).prekey;
  // Key 7 goes up as a one-time key, so the last-resort flag is cleared; the last-resort key is
  // uploaded separately below.
  kem.last_resort = false;
  auto richiesta = trasporto::build_key_upload(d.firma, anna.indirizzo, d.id,
                                               {{7, crypto::x25519_public(servizio::prova::seme_casuale())}}, {kem});
  richiesta.signed_prekey = protocol::make_signed_prekey(system_random(), 1, anna.indirizzo, d.id, d.firma).prekey;
  richiesta.kem_last_resort =
      protocol::make_kem_prekey(system_random(), 4294967295u, anna.indirizzo, d.id, d.firma).prekey;
  ASSERT_TRUE(t.corri(trasporto::upload_prekeys(*t.engine().net, richiesta)));

  ASSERT_TRUE(t.corri(fetch_checked_key_bundles(t.engine(), "anna", std::nullopt)));
  EXPECT_EQ(drain_events(t.engine()), (std::vector<ClientEvent>{eventi::KtNoAuditor{}, eventi::KtFirstSighting{}}));
  const std::uint64_t n = t.servizio.stato().dimensione_registro();
  {
    auto store = t.engine().store.lock();
    EXPECT_EQ(*stored_checkpoint(*store), (CheckpointKt{n, to_hex(t.servizio.stato().radice_registro(n))}));
  }
  ASSERT_TRUE(t.corri(fetch_checked_key_bundles(t.engine(), "anna", std::nullopt)));
  EXPECT_EQ(drain_events(t.engine()), (std::vector<ClientEvent>{eventi::KtNoAuditor{}}));
}

// Left unset, the quorum is half the auditors rounded up: 3 gives 2, 4 gives 2, 5 gives 3. A
// configured value is held between 1 and the number of auditors, so with 3 of them 0 becomes 1 and
// 5 becomes 3. With no auditors it is 0, even when 2 is configured.
TEST(QuorumDegliAuditori, DalNumeroEDallImpostazione) {
  struct Caso {
    std::size_t auditori;
    std::optional<std::uint64_t> impostato;
    std::uint64_t quorum;
  };
  for (const auto& c : std::vector<Caso>{{0, std::nullopt, 0}, {0, 2, 0}, {3, std::nullopt, 2}, {3, 0, 1}, {3, 5, 3},
                                         {5, std::nullopt, 3}, {4, std::nullopt, 2}, {1, std::nullopt, 1}}) {
    auto config = test::config_di_prova();
    config.auditor_keys.assign(c.auditori, Key32{});
    config.auditor_quorum = c.impostato;
    auto client = test::apri(std::move(config));
    EXPECT_EQ(auditor_quorum(test_engine(client)), c.quorum) << c.auditori;
  }
}

// A second connection to the same database moves the checkpoint while the client checks.
TEST(CheckpointSpostato, TreTentativiPoiSiArrende) {
  test::TemporaryFolder cartella;
  const auto database = cartella.path / "qv.db";
  test::ClientColServizio t(database);
  std::vector<AccountDiProva> account;
  for (const char* nome : {"anna", "bruno", "carla", "dario"}) {
    account.emplace_back(nome);
    account.back().registra(t.servizio.stato());
  }
  const auto radice = [&](std::uint64_t n) { return to_hex(t.servizio.stato().radice_registro(n)); };
  {
    auto store = t.engine().store.lock();
    // The starting checkpoint carries the true root at size 1, so the consistency proofs against
    // it can succeed and the failure comes from the moves alone.
    ASSERT_TRUE(store::kt_checkpoint_put(*store, 1, radice(1)));
  }
  // Opened on the same file with the same key, this connection writes without going through the
  // client's store lock.
  auto secondo = store::store_open(database.string(), test::chiave_di_prova());
  ASSERT_TRUE(secondo);
  std::atomic<std::uint64_t> mossa{1};
  t.servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    // The spy acts while the request is still unhandled, so the checkpoint has moved by the time
    // the client gets its answer.
    if (gestita || !r.percorso.starts_with("/v1/kt/consistency")) return;
    // Starting from 1, the four consistency requests store sizes 2, 3, 4 and 5. Each new value
    // differs from the one the client last read, so no attempt can settle.
    const std::uint64_t n = ++mossa;
    ASSERT_TRUE(store::kt_checkpoint_put(*secondo, static_cast<std::int64_t>(n), radice(n)));
  });
  auto storia = t.corri(log_history_for_account(t.engine(), account.front().indirizzo));
  ASSERT_FALSE(storia);
  EXPECT_EQ(storia.error(),
            errore<Codice::key_transparency>("il checkpoint del registro ha continuato a spostarsi durante la verifica"));
  // One consistency check against the base, then one for each of the three attempts.
  EXPECT_EQ(mossa.load(), 5u);
  auto store = t.engine().store.lock();
  EXPECT_EQ(*stored_checkpoint(*store), (CheckpointKt{5, radice(5)})) << "il checkpoint resta quello dell'altro";
}

TEST(CheckpointSpostato, UnoSpostamentoSoloSiRiassorbe) {
  test::TemporaryFolder cartella;
  const auto database = cartella.path / "qv.db";
  test::ClientColServizio t(database);
  std::vector<AccountDiProva> account;
  for (const char* nome : {"anna", "bruno", "carla"}) {
    account.emplace_back(nome);
    account.back().registra(t.servizio.stato());
  }
  const auto radice = [&](std::uint64_t n) { return to_hex(t.servizio.stato().radice_registro(n)); };
  {
    auto store = t.engine().store.lock();
    ASSERT_TRUE(store::kt_checkpoint_put(*store, 1, radice(1)));
  }
  auto secondo = store::store_open(database.string(), test::chiave_di_prova());
  ASSERT_TRUE(secondo);
  std::atomic<int> volte{0};
  t.servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    // The counter is tested last, so it advances on unhandled consistency requests alone and the
    // first of them moves the checkpoint to 2.
    if (!gestita && r.percorso.starts_with("/v1/kt/consistency") && volte++ == 0) {
      ASSERT_TRUE(store::kt_checkpoint_put(*secondo, 2, radice(2)));
    }
  });
  ASSERT_TRUE(t.corri(log_history_for_account(t.engine(), account.front().indirizzo)));
  const std::uint64_t n = t.servizio.stato().dimensione_registro();
  auto store = t.engine().store.lock();
  // After one disturbance the retry starts from the moved checkpoint and carries it to the full
  // size of the log, where the previous test gave up.
  EXPECT_EQ(*stored_checkpoint(*store), (CheckpointKt{n, radice(n)}));
}

}  // namespace
}  // namespace qv::client
