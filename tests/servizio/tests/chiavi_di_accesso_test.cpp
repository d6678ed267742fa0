// Which access keys let a sealed send or a key-package claim through: the account's own, and the
// key of an invitation it gave while that invitation stands.
#include "servizio_di_prova.hpp"

#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"

namespace qv::servizio {
namespace {

Key32 chiave(std::string_view seme) { return crypto::sha256(as_bytes(seme)); }
std::string digest_di(const Key32& k) { return to_hex(crypto::sha256(k)); }

class ChiaviDiAccesso : public ServizioTest {
 protected:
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

  void usa_invito(const AccountDiProva& a, const Key32& k) {
    const protocol::UsaInvitoRequest corpo{a.indirizzo, digest_di(k)};
    ASSERT_EQ(cliente.chiedi("POST", "/v1/access/invito/usa", json::to_json(corpo)).stato, 200u);
  }

  Risposta sigillata_a_bruno(const std::string& chiave_hex) {
    const protocol::SealedSendRequest r{bruno.indirizzo, bruno.dispositivi[0].id, chiave_hex, {Key32{1}, {9, 9, 9}},
                                        false, true};
    return cliente.chiedi("POST", "/v1/sealed", json::to_json(r));
  }

  Risposta pacchetti_di_bruno(const std::string& chiave_hex) {
    return cliente.chiedi("GET", "/v1/groups/keypackages/-/tutti?aci=" + protocol::address_to_text(bruno.indirizzo),
                          "", {{"x-qv-idempotenza", to_hex(chiave(chiave_hex))}, {"x-qv-accesso", chiave_hex}});
  }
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
  registra_invito(bruno, revocata, std::nullopt);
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
      {"expired invite key", to_hex(scaduta), false},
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
