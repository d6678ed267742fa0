/*
 * Checks how auditors' signed heads, consistency proofs and history requests are handled, with
 * scripted replies in place of a server. A fixed tree of 40 leaves supplies genuine roots,
 * signatures and proofs, and each case bends one of them. Replies are used up in order, so a
 * script must follow the order of the requests: the heads first, then a proof for each head that
 * needs one.
 */
#include "qv/trasporto/trasparenza/registro.hpp"

#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/albero.hpp"

namespace qv::trasporto {
namespace {

using prova::rispondi;

// Milliseconds, like the heads' timestamps: an hour is 60 * 60 * 1000. The expected ages hold only
// while the test client's clock reads kOra.
constexpr std::uint64_t kOra = 1'700'000'000'000;
constexpr std::uint64_t kUnOra = 3'600'000;
constexpr std::uint64_t kUnGiorno = 86'400'000;

struct Auditore {
  SecretKey32 seme;
  Key32 chiave;
};

// The seed is the byte n repeated, so the same n gives the same key pair on every run.
Auditore auditore(std::uint8_t n) {
  Key32 k;
  k.fill(n);
  SecretKey32 seme(k);
  return {seme, crypto::ed25519_public_from_seed(seme)};
}

// A log of 40 leaves; heads and proofs of any of its prefixes.
struct Registro {
  // Leaf i is the byte i repeated; no two leaves are equal.
  Registro() {
    for (std::uint8_t i = 0; i < 40; ++i) {
      Digest32 foglia{};
      foglia.fill(i);
      albero.aggiungi(foglia);
    }
  }
  std::string radice(std::uint64_t n) const { return to_hex(albero.radice(n)); }
  // The signature covers size, root and time together, so it is made last, from the values already
  // in the head.
  protocol::SignedTreeHead testa(const Auditore& a, std::uint64_t n, std::uint64_t quando) const {
    protocol::SignedTreeHead t{n, radice(n), quando, {}};
    t.signature = crypto::ed25519_sign(a.seme, protocol::sth_transcript(n, t.root, quando));
    return t;
  }
  // The reply carries the root at the new size a, not at da.
  prova::Passo consistenza(std::uint64_t da, std::uint64_t a) const {
    protocol::KtConsistencyResponse r{{da, a, albero.consistenza(da, a)}, radice(a)};
    return rispondi(200, protocol::json::to_json(r));
  }
  servizio::AlberoMerkle albero;
};

// Each head is paired with a key chosen by the caller, so a test can present one auditor's
// signature under another's key. The leading 0 is the same in every script, and no expected result
// depends on it.
prova::Passo teste(std::vector<std::pair<Key32, protocol::SignedTreeHead>> heads) {
  return rispondi(200, protocol::json::to_json(protocol::SthResponse{0, std::move(heads)}));
}

struct Esito {
  std::optional<std::uint64_t> attestate;
  std::string codice;
  std::string testo;
};

// For orologio_indietro, testo holds the error's first piece, the number of hours, instead of the
// message.
Esito esito_di(const std::expected<std::uint64_t, ErroreApi>& r) {
  if (r) return {*r, "", ""};
  return {std::nullopt, std::string(r.error().codice()), r.error().codice() == "orologio_indietro" ? r.error().pezzi()[0] : r.error().testo};
}

const Registro registro;
const Auditore a1 = auditore(1), a2 = auditore(2), a3 = auditore(3), ignoto = auditore(9);

struct CasoRegistro {
  std::string nome;
  std::deque<prova::Passo> copione;
  std::uint64_t richieste;
  std::uint64_t servite;
  Esito atteso;
};

// GCC 12 at -O2 reports a false maybe-uninitialized member in the temporaries of this table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(AttestazioniTest, TheDecisionTable) {
  // Time limits are inclusive: an hour ahead or a day old still counts. One millisecond past a day
  // is reported as 24 hours, rounded down. Heads 3 and 5 hours ahead give the clock error with 5,
  // the larger skew; once another head has counted, a future one leads only to the ordinary
  // shortage. An unknown auditor's head is ignored whatever its time, while a false signature
  // under a known key fails the whole call, even when enough others are good.
  const std::string insufficienti = "attestazioni insufficienti: ";
  // In the first case the sizes in descending order are 30, 20, 10; two attestations are needed,
  // so the answer is the second, 20, the longest prefix that two auditors vouch for. The heads at
  // 10 and 20 each need a proof up to 30, and the one at 30 is compared by root with no request. A
  // proof that ends at 40 means the log grew meanwhile: that head is not counted, but nothing is
  // contradicted.
  const std::vector<CasoRegistro> casi{
      {"tre teste 10, 30, 20: ne servono 2",
       {teste({{a1.chiave, registro.testa(a1, 10, kOra)}, {a2.chiave, registro.testa(a2, 30, kOra)},
               {a3.chiave, registro.testa(a3, 20, kOra)}}),
        registro.consistenza(10, 30), registro.consistenza(20, 30)},
       2, 30, {20, "", ""}},
      {"un'ora esatta nel futuro conta",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra + kUnOra)}})}, 1, 30, {30, "", ""}},
      {"oltre un'ora nel futuro: orologio indietro",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra + 3 * kUnOra + 1)},
               {a2.chiave, registro.testa(a2, 30, kOra + 5 * kUnOra + 7)}})},
       1, 30, {std::nullopt, "orologio_indietro", "5"}},
      {"un giorno esatto conta", {teste({{a1.chiave, registro.testa(a1, 30, kOra - kUnGiorno)}})}, 1, 30, {30, "", ""}},
      {"oltre un giorno: vecchia",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra - kUnGiorno - 1)}})},
       1, 30,
       {std::nullopt, "key_transparency",
        insufficienti + "0 auditor su 3 conosciuti hanno attestato questo log di recente, ne servono 1. Il server "
                        "potrebbe mostrare una vista diversa dalla tua controparte. Attestazioni troppo vecchie per "
                        "contare: una risale a 24 ore fa"}},
      {"lo stesso auditor due volte",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra)}, {a1.chiave, registro.testa(a1, 30, kOra)}})},
       2, 30,
       {std::nullopt, "key_transparency",
        insufficienti + "1 auditor su 3 conosciuti hanno attestato questo log di recente, ne servono 2. Il server "
                        "potrebbe mostrare una vista diversa dalla tua controparte. Attestazioni troppo vecchie per "
                        "contare: lo stesso auditor ripetuto nella risposta: conta una volta"}},
      {"una contata e una nel futuro, ne servono 2",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra)}, {a2.chiave, registro.testa(a2, 30, kOra + 2 * kUnOra)}})},
       2, 30,
       {std::nullopt, "key_transparency",
        insufficienti + "1 auditor su 3 conosciuti hanno attestato questo log di recente, ne servono 2. Il server "
                        "potrebbe mostrare una vista diversa dalla tua controparte"}},
      {"un auditor sconosciuto non conta nulla",
       {teste({{ignoto.chiave, registro.testa(ignoto, 30, kOra + 9 * kUnOra)}})},
       1, 30,
       {std::nullopt, "key_transparency",
        insufficienti + "0 auditor su 3 conosciuti hanno attestato questo log di recente, ne servono 1. Il server "
                        "potrebbe mostrare una vista diversa dalla tua controparte"}},
      {"una firma falsa fa cadere tutto",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra)}, {a2.chiave, registro.testa(a1, 30, kOra)}})},
       1, 30,
       {std::nullopt, "key_transparency",
        "un auditor conosciuto contraddice l'albero servito: verifica di key transparency fallita: prova di key "
        "transparency non valida: firma dell'auditor non valida"}},
      {"stato riportato indietro",
       {teste({{a1.chiave, registro.testa(a1, 30, kOra)}})},
       1, 20,
       {std::nullopt, "key_transparency",
        "un auditor conosciuto contraddice l'albero servito: verifica di key transparency fallita: il server serve 20 "
        "voci ma l'auditor ne ha gia attestate 30: stato riportato indietro"}},
      {"il log cresce durante la verifica",
       {teste({{a1.chiave, registro.testa(a1, 10, kOra)}}), registro.consistenza(10, 40)},
       1, 30,
       {std::nullopt, "key_transparency",
        insufficienti + "0 auditor su 3 conosciuti hanno attestato questo log di recente, ne servono 1. Il server "
                        "potrebbe mostrare una vista diversa dalla tua controparte. Attestazioni troppo vecchie per "
                        "contare: il log e cresciuto durante la verifica: servite 30 voci, la prova ne conta gia 40"}},
      {"la consistenza non regge",
       {teste({{a1.chiave, registro.testa(a1, 10, kOra)}}), rispondi(200, protocol::json::to_json(protocol::KtConsistencyResponse{
                                                                   {10, 30, registro.albero.consistenza(11, 30)},
                                                                   registro.radice(30)}))},
       1, 30,
       {std::nullopt, "key_transparency",
        "un auditor conosciuto contraddice l'albero servito: verifica di key transparency fallita: l'albero servito "
        "non estende quello attestato dall'auditor: "}},
      {"la richiesta di consistenza fallisce",
       {teste({{a1.chiave, registro.testa(a1, 10, kOra)}}), rispondi(500, R"({"error":"giu"})")},
       1, 30,
       {std::nullopt, "key_transparency",
        "un auditor conosciuto contraddice l'albero servito: il server ha risposto 500: giu"}},
      {"una risposta senza size", {rispondi(200, R"({"heads":[]})")}, 1, 30,
       {std::nullopt, "rete", "risposta illeggibile: "}},
  };
  const std::vector<Key32> chiavi{a1.chiave, a2.chiave, a3.chiave};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new client for each case, because a client remembers the sizes its auditors attested, and
    // a 30 from one case would spoil a later one that serves 20.
    prova::ClientDiProva p(c.copione);
    auto r = esito_di(p.corri(attested_log_size(*p.client, chiavi, c.richieste, c.servite, registro.radice(c.servite))));
    EXPECT_EQ(r.attestate, c.atteso.attestate);
    EXPECT_EQ(r.codice, c.atteso.codice);
    EXPECT_TRUE(r.testo.starts_with(c.atteso.testo)) << r.testo;
    // The transport answers 200 once its script is empty, so an extra request would not fail by
    // itself; comparing the counts catches both that and an unused reply. The unreadable reply is
    // exempt.
    EXPECT_TRUE(p.finto->inviate.size() == c.copione.size() || c.atteso.codice == "rete");
  }
}
#pragma GCC diagnostic pop

TEST(AttestazioniTest, AnAuditorsSizeNeverGoesDownWithinARun) {
  const std::vector<Key32> chiavi{a1.chiave};
  prova::ClientDiProva p({teste({{a1.chiave, registro.testa(a1, 30, kOra)}}),
                          teste({{a1.chiave, registro.testa(a1, 20, kOra)}}),
                          teste({{a1.chiave, registro.testa(a1, 30, kOra)}})});
  EXPECT_EQ(p.corri(attested_log_size(*p.client, chiavi, 1, 30, registro.radice(30))), 30u);
  // The head and the served tree agree on 20, so only the 30 remembered from the first call can
  // cause this refusal.
  auto indietro = p.corri(attested_log_size(*p.client, chiavi, 1, 20, registro.radice(20)));
  ASSERT_FALSE(indietro);
  EXPECT_NE(indietro.error().testo.find("un auditor ne ha gia attestate 30, il server ne mostra 20"), std::string::npos)
      << indietro.error().testo;
  // The refused call must not lower the remembered size, or a repeat of the rollback would pass.
  EXPECT_EQ(p.client->attested_by_auditor.at(a1.chiave), 30u);
  EXPECT_EQ(p.corri(attested_log_size(*p.client, chiavi, 1, 30, registro.radice(30))), 30u);
}

TEST(ConsistenzaTest, EqualSizesNeedNoRequest) {
  Digest32 a = *parse_kt_root_hex(registro.radice(10));
  Digest32 b = *parse_kt_root_hex(registro.radice(11));
  prova::ClientDiProva p;
  EXPECT_TRUE(p.corri(check_log_consistency(*p.client, a, a, 10, 10)));
  // Two roots for one size are a contradiction that can be settled locally, hence no request here
  // either.
  auto diverse = p.corri(check_log_consistency(*p.client, a, b, 10, 10));
  ASSERT_FALSE(diverse);
  EXPECT_EQ(diverse.error().testo, "il server presenta due radici diverse per la stessa dimensione");
  EXPECT_TRUE(p.finto->inviate.empty());
}

TEST(ConsistenzaTest, TheProofMustReachTheAskedSize) {
  Digest32 a = *parse_kt_root_hex(registro.radice(10));
  Digest32 b = *parse_kt_root_hex(registro.radice(12));
  // The first proof is genuine but runs to 13 where 12 was asked, so it says nothing about the
  // root at 12. The second ends at 12 and passes.
  prova::ClientDiProva p({registro.consistenza(10, 13), registro.consistenza(10, 12)});
  auto oltre = p.corri(check_log_consistency(*p.client, a, b, 10, 12));
  ASSERT_FALSE(oltre);
  EXPECT_EQ(oltre.error().testo, "la prova di consistenza non arriva alla dimensione chiesta");
  EXPECT_EQ(p.finto->inviate[0].richiesta.url, "https://a.example/v1/kt/consistency?old_size=10&new_size=12");
  EXPECT_TRUE(p.corri(check_log_consistency(*p.client, a, b, 10, 12)));
}

TEST(StoriaTest, TheTwoWaysOfNamingTheAccount) {
  // The reply only has to parse: both fetches accept it although its root is a single byte.
  const std::string storia = R"({"label":{"species":"username","value":"x"},"entries":[],"root":"00","size":0})";
  prova::ClientDiProva p({rispondi(200, storia), rispondi(200, storia)});
  EXPECT_TRUE(p.corri(fetch_kt_history(*p.client, "0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b")));
  EXPECT_TRUE(p.corri(fetch_kt_history_as_user(*p.client, "ada")));
  EXPECT_EQ(p.finto->inviate[0].richiesta.url, "https://a.example/v1/kt/history?aci=0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b");
  // The user name travels in the header alone and stays out of the URL.
  EXPECT_EQ(p.finto->inviate[1].richiesta.url, "https://a.example/v1/kt/history");
  EXPECT_EQ(*prova::header_of(p.finto->inviate[1].richiesta, "x-qv-utente"), "ada");
}

}  // namespace
}  // namespace qv::trasporto
