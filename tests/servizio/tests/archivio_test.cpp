// The service's file: a service started again on it serves what the old one held, and a file it
// cannot read stops the start and keeps every byte.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sqlite3.h>

#include "qv/store/base/sqlite.hpp"
#include "qv/test/temporary_folder.hpp"
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

// Body of a whole-blob upload, signed by the account's first device over id, address and bytes.
// Both the first upload and the later attempt to reuse its id are built here.
std::string blob_intero(const AccountDiProva& a, const std::string& id, const Bytes& dati) {
  const auto testo = protocol::upload_blob_transcript(id, a.indirizzo, dati);
  return json::to_json(
      protocol::UploadBlobRequest{id, a.indirizzo, to_hex(dati), crypto::ed25519_sign(a.dispositivi[0].firma, *testo)});
}

// Reads in binary, so that two calls can be compared byte for byte.
std::string contenuto(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// SQLITE_OPEN_CREATE lets a case begin with no file at all. A failed ASSERT leaves only this
// helper; the calling test goes on with the failure recorded.
void esegui(const std::filesystem::path& file, const char* sql) {
  auto c = store::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c) << c.error().text();
  const auto ok = c->exec(sql);
  ASSERT_TRUE(ok) << ok.error().text();
}

class Riavvio : public ::testing::Test {
 protected:
  // Every call names the same path, and that path is all that two services in a test share.
  OpzioniServizio sul_file() const {
    OpzioniServizio out;
    out.stato.archivio = file().string();
    return out;
  }
  std::filesystem::path file() const { return cartella.path / "servizio.db"; }

  test::TemporaryFolder cartella;
  // Messages go to alice's device at index 1, so she needs a second device. Bruno sends from index
  // 0 alone.
  AccountDiProva alice{"alice", 2};
  AccountDiProva bruno{"bruno"};
};

TEST_F(Riavvio, AServiceStartedAgainOnItsFileServesWhatItHeld) {
  const std::string elenco_di_alice = "/v1/devices?aci=" + alice.indirizzo.aci.text();
  // What the first service answered is kept out here, because that service is gone by the time the
  // answers are compared.
  std::string elenco_prima;
  std::string teste_prima;
  std::string primo_messaggio;
  std::string ca_prima;
  Key32 chiave_dell_elenco_prima{};
  Key32 impronta_prima{};
  protocol::KtConsistencyResponse registro_prima;
  {
    // Lives only inside this block: its destructor has run before the second service opens the
    // same file.
    Servizio prima(sul_file());
    alice.registra(prima.stato());
    bruno.registra(prima.stato());
    Cliente c(prima.ca_pem(), prima.porta());
    ASSERT_EQ(c.chiedi("POST", "/v1/keys", carica_chiavi(bruno, 0, 3)).stato, 200u);
    ASSERT_EQ(c.chiedi("POST", "/v1/blobs", blob_intero(bruno, "allegato-1", {1, 2, 3})).stato, 200u);
    PresaDiProva presa(prima.ca_pem(), prima.porta());
    entra(presa, bruno, 0);
    // Alice opens no socket in this block, so the message is accepted but stays queued for her
    // device.
    presa.scrivi(protocol::client_frame_to_json(invio("c1", alice, 1, 7)));
    primo_messaggio = atteso<ServerFrame::Accepted>(presa).message_id;
    // The device list and the tree head are kept as raw text. Any field that came out differently
    // after the restart would fail the comparison.
    elenco_prima = c.chiedi("GET", elenco_di_alice).corpo;
    teste_prima = c.chiedi("GET", "/v1/kt/sth").corpo;
    // Asked from the log's present size, so the root and new_size in the answer describe the whole
    // log before the restart. Both are needed again below.
    registro_prima = consistenza(c, prima.stato().dimensione_registro());
    ca_prima = prima.ca_pem();
    chiave_dell_elenco_prima = prima.chiave_dell_elenco();
    impronta_prima = prima.impronta_tls();
  }

  Servizio dopo(sul_file());
  // Trusted as before: the same CA, TLS key and name-list key.
  EXPECT_EQ(dopo.chiave_dell_elenco(), chiave_dell_elenco_prima);
  EXPECT_EQ(dopo.impronta_tls(), impronta_prima);
  // Uses the CA saved from the first service and not the one dopo reports, so a changed CA would
  // already fail in the TLS handshake.
  Cliente c(ca_prima, dopo.porta());
  EXPECT_EQ(c.chiedi("GET", elenco_di_alice).corpo, elenco_prima);
  EXPECT_EQ(c.chiedi("GET", "/v1/kt/sth").corpo, teste_prima);
  // Found by the user name, with the keys uploaded before the restart and a proof into the same log.
  const auto chiavi = leggi_record<protocol::KeyBundleResponse>(
      c.chiedi("GET", "/v1/keys/-", "", {{"x-qv-utente", "bruno"}}));
  ASSERT_EQ(chiavi.bundles.size(), 1u);
  EXPECT_TRUE(protocol::verify_prekey_bundle(chiavi.bundles[0]));
  ASSERT_TRUE(chiavi.bundles[0].one_time_prekey);
  // No bundle was fetched before the restart, so no one-time key had been handed out yet and this
  // request gets the first.
  EXPECT_EQ(chiavi.bundles[0].one_time_prekey->id, 100u);
  // Nothing has been registered since the start, so the root must still be the old one. This check
  // has to stay ahead of carla's registration, which grows the log.
  EXPECT_EQ(chiavi.kt_root, registro_prima.root);
  EXPECT_TRUE(protocol::verify_inclusion_proof(chiavi.kt_proof, chiavi.kt_entry, radice_di(chiavi.kt_root)));
  EXPECT_EQ(c.chiedi("GET", "/v1/blobs/allegato-1").corpo, R"({"ciphertext_hex":"010203"})");
  // A blob id already taken stays taken.
  EXPECT_EQ(codice(c.chiedi("POST", "/v1/blobs", blob_intero(bruno, "allegato-1", {4}))), "blob_esistente");

  PresaDiProva di_alice(dopo.ca_pem(), dopo.porta());
  // This is the first time alice's device connects, so its backlog must hold exactly the one
  // message bruno sent before the restart.
  const auto arretrati = entra(di_alice, alice, 1);
  ASSERT_EQ(arretrati.size(), 1u);
  const auto* consegna = std::get_if<ServerFrame::Deliver>(&arretrati[0].value);
  ASSERT_TRUE(consegna);
  EXPECT_EQ(consegna->message_id, primo_messaggio);
  EXPECT_EQ(consegna->envelope, busta(7));
  // Message ids go on from where they stood, and a resent frame keeps its first id.
  PresaDiProva di_bruno(dopo.ca_pem(), dopo.porta());
  entra(di_bruno, bruno, 0);
  // Same client id, recipient and content as the frame sent to the first service. The service can
  // recognise it only from what it kept in the file.
  di_bruno.scrivi(protocol::client_frame_to_json(invio("c1", alice, 1, 7)));
  EXPECT_EQ(atteso<ServerFrame::Accepted>(di_bruno).message_id, primo_messaggio);
  di_bruno.scrivi(protocol::client_frame_to_json(invio("c2", alice, 1, 8)));
  EXPECT_NE(atteso<ServerFrame::Accepted>(di_bruno).message_id, primo_messaggio);

  // The log grows on from the old tree: the old head is a prefix of the new one.
  AccountDiProva carla("carla");
  carla.registra(dopo.stato());
  // The size recorded before the restart is now the old size, so the proof runs from the old tree
  // to the one that includes carla.
  const auto registro_dopo = consistenza(c, registro_prima.proof.new_size);
  EXPECT_GT(registro_dopo.proof.new_size, registro_prima.proof.new_size);
  EXPECT_TRUE(estende(registro_prima, registro_dopo));
}

TEST_F(Riavvio, AFileTheServiceCannotReadStopsTheStartAndKeepsItsBytes) {
  // prepara leaves the damaged file in place, and errore is a fragment that the exception's text
  // must contain.
  struct Caso {
    const char* nome;
    std::function<void(const std::filesystem::path&)> prepara;
    const char* errore;
  };
  const Caso casi[] = {
      {"not a database",
       [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << std::string(4096, 'x'); },
       "archivio del servizio illeggibile"},
      {"another program's database", [](const std::filesystem::path& f) { esegui(f, "CREATE TABLE altro (x)"); },
       "archivio del servizio non riconosciuto"},
      {"a record cut short",
       [this](const std::filesystem::path& f) {
         { Servizio s(sul_file()); alice.registra(s.stato()); }
         // The service in the inner braces is destroyed before this statement runs, so the file is
         // changed with no service holding it. Only the first ten characters of the record's value
         // are left.
         esegui(f, "UPDATE record SET valore = substr(valore, 1, 10) WHERE specie = 'account'");
       },
       "record account"},
      {"a hole in the log",
       [this](const std::filesystem::path& f) {
         { Servizio s(sul_file()); alice.registra(s.stato()); bruno.registra(s.stato()); }
         // Registering an account adds to the log, so with two accounts an entry still stands
         // after the missing one.
         esegui(f, "DELETE FROM record WHERE specie = 'voce' AND chiave = '000000000000'");
       },
       "registro senza la voce 0"},
  };
  for (const auto& caso : casi) {
    // Each case starts with no file. On the first pass there is nothing to remove, which
    // std::filesystem::remove reports as false without throwing.
    std::filesystem::remove(file());
    caso.prepara(file());
    // Taken after the damage and before the start, so the comparison at the end covers the failed
    // start alone.
    const std::string prima = contenuto(file());
    // Only a std::runtime_error counts as a refusal here. ADD_FAILURE does not throw, so a service
    // that starts is reported and the remaining cases still run.
    try {
      Servizio s(sul_file());
      ADD_FAILURE() << caso.nome << ": started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(caso.errore), std::string::npos) << caso.nome << ": " << e.what();
      // The message must also name the file, so that whoever starts the service knows which one to
      // look at.
      EXPECT_NE(std::string(e.what()).find(file().string()), std::string::npos) << caso.nome << ": " << e.what();
    }
    EXPECT_EQ(contenuto(file()), prima) << caso.nome;
  }
}

TEST_F(Riavvio, TheProgramRefusesAFileItCannotReadWithTheReason) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // program starts.
  std::ofstream(file(), std::ios::binary) << "not a database";
  const std::filesystem::path errori = cartella.path / "errori.txt";
  // Only standard error is kept, since the reason must appear there. Input comes from /dev/null,
  // so the program cannot wait on a terminal.
  const std::string comando = fmt::format("{} --archivio {} </dev/null >/dev/null 2>{}", QV_SERVIZIO_PROGRAMMA,
                                          file().string(), errori.string());
  const int esito = std::system(comando.c_str());
  // std::system returns a wait status and not the exit code. WIFEXITED rules out death by a
  // signal, and the value 1 tells a refusal from the 127 a shell gives when it cannot find the
  // program.
  EXPECT_TRUE(WIFEXITED(esito) && WEXITSTATUS(esito) == 1) << esito;
  EXPECT_NE(contenuto(errori).find("archivio del servizio illeggibile: " + file().string()), std::string::npos)
      << contenuto(errori);
  EXPECT_EQ(contenuto(file()), "not a database");
}

}  // namespace
}  // namespace qv::servizio
