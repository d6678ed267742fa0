// A burst on the service's file: each message costs the file the same however many came before
// it, and what the burst left held, answered or uploaded comes back after a restart, in its order,
// from files of the older form too.
#include <functional>

#include <sqlite3.h>

#include "qv/servizio/sessione_ws.hpp"
#include "qv/store/base/sqlite.hpp"
#include "qv/test/temporary_folder.hpp"
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

// A device signed in on a websocket in this process; the frames it is sent are kept.
class Presa {
 public:
  Presa(Stato& stato, const AccountDiProva& a, std::size_t i)
      : ws_(stato, [this](std::string f) { letti_.push_back(std::move(f)); }) {
    const auto sfida = protocol::parse_server_frame(ws_.apri());
    EXPECT_TRUE(sfida);
    const auto* c = sfida ? std::get_if<ServerFrame::Challenge>(&sfida->value) : nullptr;
    EXPECT_TRUE(c);
    EXPECT_TRUE(ws_.ricevi(autenticazione(a, i, c ? c->nonce : "")));
  }

  void scrivi(const ClientFrame& f) { EXPECT_TRUE(ws_.ricevi(protocol::client_frame_to_json(f))); }
  // The frames read since the last call.
  std::vector<ServerFrame> prendi() {
    std::vector<ServerFrame> out;
    for (const auto& testo : std::exchange(letti_, {})) {
      auto f = protocol::parse_server_frame(testo);
      EXPECT_TRUE(f) << testo;
      if (f) out.push_back(std::move(*f));
    }
    return out;
  }
  // The message ids of the backlog, in the order served.
  std::vector<std::string> arretrati() {
    std::vector<std::string> out;
    for (const auto& f : prendi()) {
      if (const auto* d = std::get_if<ServerFrame::Deliver>(&f.value)) out.push_back(d->message_id);
    }
    return out;
  }
  std::string accettato(const ClientFrame& f) {
    scrivi(f);
    const auto letti = prendi();
    EXPECT_EQ(letti.size(), 1u);
    const auto* a = letti.empty() ? nullptr : std::get_if<ServerFrame::Accepted>(&letti.back().value);
    EXPECT_TRUE(a);
    return a ? a->message_id : "";
  }

 private:
  std::vector<std::string> letti_;
  SessioneWs ws_;
};

ClientFrame ack(const std::string& id) { return {ClientFrame::Ack{id}}; }

class SulFile : public ::testing::Test {
 protected:
  Impostazioni sul_file() const {
    Impostazioni out;
    out.archivio = file().string();
    return out;
  }
  std::filesystem::path file() const { return cartella.path / "servizio.db"; }
  void esegui(const char* sql) const {
    auto c = store::Connection::open(file().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c) << c.error().text();
    const auto ok = c->exec(sql);
    ASSERT_TRUE(ok) << ok.error().text();
  }
  std::int64_t record(const char* specie) const {
    auto c = store::Connection::open(file().string(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(c);
    auto s = c->prepare("SELECT count(*) FROM record WHERE specie = ?1");
    EXPECT_TRUE(s);
    s->bind_all(specie);
    EXPECT_TRUE(s->step().value_or(false));
    return s->i64(0).value_or(-1);
  }
  // Sends bruno's messages 0 to n-1 to alice's second device, each with its own send key.
  static std::vector<std::string> manda(Presa& di_bruno, const AccountDiProva& a, std::size_t da, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = da; i < da + n; ++i) {
      out.push_back(di_bruno.accettato(invio(fmt::format("c{}", i), a, 1, static_cast<std::uint8_t>(i))));
    }
    return out;
  }

  test::TemporaryFolder cartella;
  AccountDiProva alice{"alice", 2};
  AccountDiProva bruno{"bruno"};
};

// Its own suite, so that its length does not hold up the cases above.
class Raffica : public SulFile {};

TEST_F(Raffica, EachMessageOfABurstCostsTheFileTheSameHoweverManyAreHeld) {
  constexpr std::size_t kMessaggi = 10'000;
  constexpr std::size_t kTratto = 1'000;
  Stato stato(sul_file());
  alice.registra(stato);
  bruno.registra(stato);
  // Accounts holding prekeys, as clients leave them.
  for (const auto* a : {&alice, &bruno}) {
    ASSERT_EQ(stato.gestisci({"POST", "/v1/keys", "", {}, carica_chiavi(*a, a == &alice ? 1 : 0, 100)}).stato, 200u);
  }
  Presa di_bruno(stato, bruno, 0);
  di_bruno.prendi();
  // The bytes of record text the file cost for each stretch of the burst.
  const auto tratti = [&](auto&& passo) {
    std::vector<std::uint64_t> out;
    for (std::size_t fatti = 0; fatti < kMessaggi; fatti += kTratto) {
      const std::uint64_t prima = stato.byte_salvati();
      for (std::size_t i = fatti; i < fatti + kTratto; ++i) passo(i);
      out.push_back(stato.byte_salvati() - prima);
    }
    return out;
  };
  std::vector<std::string> ids;
  const auto invii = tratti([&](std::size_t i) { ids.push_back(manda(di_bruno, alice, i, 1).front()); });

  Presa di_alice(stato, alice, 1);
  ASSERT_EQ(di_alice.arretrati(), ids);
  const auto ack_dati = tratti([&](std::size_t i) { di_alice.scrivi(ack(ids[i])); });
  for (const auto& [nome, costi] : {std::pair{"send", invii}, std::pair{"ack", ack_dati}}) {
    ASSERT_GT(costi.front(), 0u) << nome;
    // Before, every save wrote again each frame held and each answer given: the tenth thousand
    // of a burst cost the file 19 times the first.
    EXPECT_LT(costi.back(), costi.front() + costi.front() / 4) << nome;
  }
  // An ack takes out its frame's record and writes nothing else: before, each one wrote Alice's
  // account again, with every prekey it holds, and the snapshot of the rest.
  EXPECT_LT(ack_dati.front() / kTratto, 1'000u);
  EXPECT_EQ(record("casella"), 0);
  EXPECT_EQ(record("invio"), static_cast<std::int64_t>(kMessaggi));
}

// A sender's requests leave the recipient's account as it was, and cost the file none of its
// record: before, each sealed send and each read of the device list or key history wrote again
// the whole record, with every prekey it holds.
TEST_F(SulFile, ASenderDoesNotWriteTheRecipientsAccountAgain) {
  Stato stato(sul_file());
  alice.registra(stato);
  bruno.registra(stato);
  ASSERT_EQ(stato.gestisci({"POST", "/v1/keys", "", {}, carica_chiavi(alice, 1, 100)}).stato, 200u);
  const Key32 chiave = crypto::sha256(as_bytes("chiave di accesso di alice"));
  ASSERT_EQ(stato.gestisci({"POST", "/v1/access", "", {}, accesso(alice, chiave, 1)}).stato, 200u);
  std::int64_t conto = 0;
  {
    auto c = store::Connection::open(file().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c);
    auto s = c->prepare("SELECT max(length(valore)) FROM record WHERE specie = 'account'");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->step().value_or(false));
    conto = s->i64(0).value_or(0);
  }
  ASSERT_GT(conto, 5'000) << "alice's record holds her prekeys";

  const protocol::SealedSendRequest sigillata{alice.indirizzo, alice.dispositivi[1].id, to_hex(chiave),
                                              {Key32{1}, {9, 9, 9}}, false, true};
  const std::string aci = "aci=" + alice.indirizzo.aci.text();
  const std::pair<std::string, std::string> per_nome{"x-qv-utente", "alice"};
  const std::pair<const char*, Richiesta> casi[] = {
      {"sealed send", {"POST", "/v1/sealed", "", {}, json::to_json(sigillata)}},
      {"device list by name", {"GET", "/v1/devices", "", {per_nome}, ""}},
      {"device list by aci", {"GET", "/v1/devices", aci, {}, ""}},
      {"key history by aci", {"GET", "/v1/kt/history", aci, {}, ""}},
  };
  for (const auto& [nome, richiesta] : casi) {
    const std::uint64_t prima = stato.byte_salvati();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(stato.gestisci(richiesta).stato, 200u) << nome;
    EXPECT_LT((stato.byte_salvati() - prima) / 10, static_cast<std::uint64_t>(conto) / 2) << nome;
  }
}

// A record written again is changed where it stands. Replaced, it moved to the table's end and its
// key left the key's index and came back: pages that every sealed send, which moves the general
// record's message counter, wrote out again.
TEST_F(SulFile, ARecordWrittenAgainStaysWhereItStands) {
  Stato stato(sul_file());
  alice.registra(stato);
  bruno.registra(stato);
  Presa di_bruno(stato, bruno, 0);
  di_bruno.prendi();
  const auto righe = [&](const char* specie) {
    auto c = store::Connection::open(file().string(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(c);
    auto s = c->prepare("SELECT group_concat(rowid) FROM (SELECT rowid FROM record WHERE specie = ?1 ORDER BY chiave)");
    EXPECT_TRUE(s);
    s->bind_all(specie);
    EXPECT_TRUE(s->step().value_or(false));
    return s->text(0).value_or("");
  };
  const std::pair<const char*, std::function<void()>> casi[] = {
      {"generale", [&] { manda(di_bruno, alice, 0, 3); }},
      {"account", [&] { ASSERT_EQ(stato.gestisci({"POST", "/v1/keys", "", {}, carica_chiavi(alice, 1, 3)}).stato, 200u); }},
  };
  for (const auto& [specie, cambia] : casi) {
    const std::string prima = righe(specie);
    ASSERT_FALSE(prima.empty()) << specie;
    cambia();
    EXPECT_EQ(righe(specie), prima) << specie;
  }
}

TEST_F(SulFile, WhatABurstLeftComesBackAfterARestartInItsOrder) {
  const std::string altra_richiesta = carica_chiavi(bruno, 0, 2);
  std::vector<std::string> ids;
  const auto con_chiave = [](std::string corpo) {
    return Richiesta{"POST", "/v1/keys", "", {{"x-qv-idempotenza", "chiave-1"}}, std::move(corpo)};
  };
  {
    Stato stato(sul_file());
    alice.registra(stato);
    bruno.registra(stato);
    Presa di_bruno(stato, bruno, 0);
    di_bruno.prendi();
    ids = manda(di_bruno, alice, 0, 300);
    Presa di_alice(stato, alice, 1);
    ASSERT_EQ(di_alice.arretrati(), ids);
    for (std::size_t i = 0; i < 100; ++i) di_alice.scrivi(ack(ids[i]));
    ASSERT_EQ(stato.gestisci(con_chiave(carica_chiavi(bruno, 0, 3))).stato, 200u);
  }
  {
    Stato stato(sul_file());
    Presa di_alice(stato, alice, 1);
    EXPECT_EQ(di_alice.arretrati(), std::vector(ids.begin() + 100, ids.end()));
    Presa di_bruno(stato, bruno, 0);
    di_bruno.prendi();
    // Sends resent under their keys keep their ids and are not delivered again; new ones go on.
    EXPECT_EQ(manda(di_bruno, alice, 0, 1).front(), ids[0]);
    EXPECT_EQ(manda(di_bruno, alice, 299, 1).front(), ids[299]);
    EXPECT_TRUE(di_alice.arretrati().empty());
    const std::string nuovo = manda(di_bruno, alice, 300, 1).front();
    EXPECT_EQ(di_alice.arretrati(), std::vector{nuovo});
    // The answer kept under the key: another request under it is refused.
    EXPECT_EQ(codice(stato.gestisci(con_chiave(altra_richiesta))), "idempotenza_altra_richiesta");
    stato.dimentica_idempotenza();
  }
  Stato stato(sul_file());
  EXPECT_NE(codice(stato.gestisci(con_chiave(altra_richiesta))), "idempotenza_altra_richiesta")
      << "the forgotten answers stay forgotten";
  EXPECT_EQ(stato.casella_di(alice.indirizzo, alice.dispositivi[1].id).size(), 201u);
}

TEST_F(SulFile, ABlobUploadedInPiecesAcrossRestartsIsServedWhole) {
  const Bytes testo = protocol::blob_apertura_transcript("allegato", bruno.indirizzo, 6, std::nullopt);
  const std::string apertura =
      fmt::format(R"({{"id":"allegato","address":{},"dichiarato":6,"proof":"{}"}})", json::to_json(bruno.indirizzo),
                  to_hex(crypto::ed25519_sign(bruno.dispositivi[0].firma, testo)));
  std::string gettone;
  const auto pezzo = [&](Stato& s, std::uint64_t offset, std::string dati) {
    return s.gestisci({"PUT", "/v1/blobs/allegato/pezzo", fmt::format("offset={}", offset),
                       {{"x-qv-gettone", gettone}}, std::move(dati)});
  };
  {
    Stato stato(sul_file());
    bruno.registra(stato);
    const auto aperta = leggi_record<protocol::ApriBlobResponse>(stato.gestisci({"POST", "/v1/blobs/apertura", "", {}, apertura}));
    gettone = aperta.gettone;
    ASSERT_EQ(pezzo(stato, 0, "abc").corpo, R"({"ricevuto":3})");
  }
  {
    Stato stato(sul_file());
    ASSERT_EQ(pezzo(stato, 3, "def").corpo, R"({"ricevuto":6})");
    const auto chiusa = stato.gestisci({"POST", "/v1/blobs/allegato/fine", "", {}, fmt::format(R"({{"gettone":"{}"}})", gettone)});
    ASSERT_EQ(chiusa.stato, 200u) << chiusa.corpo;
  }
  Stato stato(sul_file());
  EXPECT_EQ(stato.gestisci({"GET", "/v1/blobs/allegato", "", {}, ""}).corpo,
            fmt::format(R"({{"ciphertext_hex":"{}"}})", to_hex(as_bytes("abcdef"))));
}

TEST_F(SulFile, AFileOfTheOlderFormServesItsHeldFramesAndSendKeys) {
  std::vector<std::string> ids;
  {
    Stato stato(sul_file());
    alice.registra(stato);
    bruno.registra(stato);
    Presa di_bruno(stato, bruno, 0);
    di_bruno.prendi();
    ids = manda(di_bruno, alice, 0, 5);
  }
  // The older form: held frames inside their device in the account record, send keys inside the
  // general record.
  esegui(R"(
    UPDATE record SET valore = json_set(valore, '$.invii',
        json((SELECT json_group_object(chiave, json(valore)) FROM record WHERE specie = 'invio')))
      WHERE specie = 'generale';
    UPDATE record SET valore = (
        SELECT json_set(record.valore, '$.dispositivi[' || d.key || '].casella', json((
            SELECT json_group_array(json_object('id', json_extract(t.valore, '$.id'),
                                                'frame', json_extract(t.valore, '$.frame')))
              FROM (SELECT valore FROM record WHERE specie = 'casella' ORDER BY json_extract(valore, '$.ordine')) t)))
          FROM json_each(record.valore, '$.dispositivi') d
         WHERE json_extract(d.value, '$.id') = (SELECT json_extract(valore, '$.dispositivo') FROM record
                                                  WHERE specie = 'casella' LIMIT 1))
      WHERE specie = 'account' AND valore LIKE '%' || (SELECT json_extract(valore, '$.dispositivo') FROM record
                                                        WHERE specie = 'casella' LIMIT 1) || '%';
    DELETE FROM record WHERE specie IN ('casella', 'invio');
  )");
  ASSERT_EQ(record("casella"), 0);
  for (int volta = 0; volta < 2; ++volta) {
    Stato stato(sul_file());
    Presa di_alice(stato, alice, 1);
    EXPECT_EQ(di_alice.arretrati(), ids) << volta;
    Presa di_bruno(stato, bruno, 0);
    di_bruno.prendi();
    EXPECT_EQ(manda(di_bruno, alice, 4, 1).front(), ids[4]) << volta;
    // Once started on it, the file holds them in the current form.
    EXPECT_EQ(record("casella"), 5) << volta;
    EXPECT_EQ(record("invio"), 5) << volta;
  }
}

}  // namespace
}  // namespace qv::servizio
