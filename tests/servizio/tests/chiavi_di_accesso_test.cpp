// Which access keys let a sealed send or a key-package claim through: the account's own, and the
// key of an invitation it gave while that invitation stands or still carries the contacts it
// admitted.
#include "servizio_di_prova.hpp"

#include <atomic>
#include <chrono>
#include <memory>

#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"

namespace qv::servizio {
namespace {

Key32 chiave(std::string_view seme) { return crypto::sha256(as_bytes(seme)); }
std::string digest_di(const Key32& k) { return to_hex(crypto::sha256(k)); }

std::uint64_t adesso_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The service's clock is the test's, so that an invitation expires between two requests.
OpzioniServizio con_orologio(const std::shared_ptr<std::atomic<std::uint64_t>>& ora) {
  OpzioniServizio opzioni;
  opzioni.stato.orologio_ms = [ora] { return ora->load(); };
  return opzioni;
}

class ChiaviDiAccesso : public ServizioTest {
 protected:
  ChiaviDiAccesso() : ChiaviDiAccesso(std::make_shared<std::atomic<std::uint64_t>>(adesso_ms())) {}
  explicit ChiaviDiAccesso(std::shared_ptr<std::atomic<std::uint64_t>> ora)
      : ServizioTest(con_orologio(ora)), ora_ms(*ora), orologio_(std::move(ora)) {}

  // Signed by the account's first device, as the client registers an invitation.
  void registra_invito(const AccountDiProva& a, const Key32& k, std::optional<std::uint64_t> scade_ms,
                       std::optional<std::uint32_t> usi_massimi = std::nullopt) {
    const auto specie = protocol::InvitoSpecie::Contatto;
    const std::string digest = digest_di(k);
    const auto testo = protocol::chiave_invito_transcript(digest, a.indirizzo, scade_ms, specie, usi_massimi);
    const protocol::InvitoDiAccessoRequest corpo{
        a.indirizzo, digest, std::nullopt, scade_ms, specie, usi_massimi, crypto::ed25519_sign(a.dispositivi[0].firma, testo)};
    ASSERT_EQ(cliente.chiedi("POST", "/v1/access/invito", json::to_json(corpo)).stato, 200u);
  }

  void revoca_invito(const AccountDiProva& a, const Key32& k) {
    const std::string digest = digest_di(k);
    const protocol::InvitoFirmato corpo{
        a.indirizzo, digest,
        crypto::ed25519_sign(a.dispositivi[0].firma, protocol::revoca_invito_transcript(digest, a.indirizzo))};
    ASSERT_EQ(cliente.chiedi("POST", "/v1/access/invito/revoca", json::to_json(corpo)).stato, 200u);
  }

  protocol::EsitoInvito usa_invito(const AccountDiProva& a, const Key32& k) {
    const protocol::UsaInvitoRequest corpo{a.indirizzo, digest_di(k)};
    return leggi_record<protocol::UsaInvitoResponse>(
               cliente.chiedi("POST", "/v1/access/invito/usa", json::to_json(corpo)))
        .esito;
  }

  Risposta sigillata_a_bruno(const std::string& chiave_hex) {
    const protocol::SealedSendRequest r{bruno.indirizzo, bruno.dispositivi[0].id, chiave_hex, {Key32{1}, {9, 9, 9}},
                                        false, true};
    return cliente.chiedi("POST", "/v1/sealed", json::to_json(r));
  }

  std::atomic<std::uint64_t>& ora_ms;

  Risposta pacchetti_di_bruno(const std::string& chiave_hex) {
    return cliente.chiedi("GET", "/v1/groups/keypackages/-/tutti?aci=" + protocol::address_to_text(bruno.indirizzo),
                          "", {{"x-qv-idempotenza", to_hex(chiave(chiave_hex))}, {"x-qv-accesso", chiave_hex}});
  }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> orologio_;
};

TEST_F(ChiaviDiAccesso, OnlyTheOwnKeyAndTheKeysOfStandingInvitationsReachTheAccount) {
  const Key32 propria = chiave("propria");
  ASSERT_EQ(cliente.chiedi("POST", "/v1/access", accesso(bruno, propria, 1)).stato, 200u);
  const Key32 viva = chiave("viva");
  const Key32 esaurita = chiave("esaurita");
  const Key32 scaduta = chiave("scaduta");
  const Key32 revocata = chiave("revocata");
  const Key32 di_alice = chiave("di alice");
  registra_invito(bruno, viva, std::nullopt);
  // Whoever came in by the last use still writes by it.
  registra_invito(bruno, esaurita, std::nullopt, 1);
  usa_invito(bruno, esaurita);
  registra_invito(bruno, scaduta, 1);
  // Whoever came in before the invitation expired still writes by it; no one new comes in.
  const Key32 scaduta_dopo_un_ingresso = chiave("scaduta dopo un ingresso");
  registra_invito(bruno, scaduta_dopo_un_ingresso, ora_ms + 1'000);
  usa_invito(bruno, scaduta_dopo_un_ingresso);
  ora_ms += 2'000;
  EXPECT_TRUE(std::holds_alternative<protocol::esito_invito::Scaduto>(usa_invito(bruno, scaduta_dopo_un_ingresso)));
  // Revoking cuts off whoever came in by it.
  registra_invito(bruno, revocata, std::nullopt);
  usa_invito(bruno, revocata);
  revoca_invito(bruno, revocata);
  registra_invito(alice, di_alice, std::nullopt);

  const struct {
    std::string_view caso;
    std::string chiave_hex;
    bool ammessa;
  } casi[] = {
      {"own key", to_hex(propria), true},
      {"live invite key", to_hex(viva), true},
      {"invite used up", to_hex(esaurita), true},
      {"expired invite key nobody came in by", to_hex(scaduta), false},
      {"expired invite key of an admitted contact", to_hex(scaduta_dopo_un_ingresso), true},
      {"revoked invite key", to_hex(revocata), false},
      {"another account's invite key", to_hex(di_alice), false},
      {"digest of the own key", digest_di(propria), false},
      {"short key", to_hex(propria).substr(2), false},
      {"not hex", std::string(64, 'z'), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    // A key-package claim answers a wrong key as it answers no account, so that keys can be tried in turn.
    for (const auto& [r, rifiutata] : {std::pair{sigillata_a_bruno(c.chiave_hex), 403u},
                                       std::pair{pacchetti_di_bruno(c.chiave_hex), 404u}}) {
      if (c.ammessa) {
        EXPECT_EQ(r.stato, 200u) << r.corpo;
      } else {
        EXPECT_EQ(r.stato, rifiutata) << r.corpo;
        EXPECT_EQ(codice(r), "chiave_di_accesso_sbagliata");
      }
    }
  }
}

}  // namespace
}  // namespace qv::servizio
