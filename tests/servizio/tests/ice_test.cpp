// The ICE servers: anyone gets the STUN address, only a listed device that signed the current
// time gets TURN credentials, and a token that does not prove that is refused.
#include <chrono>

#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

std::uint64_t adesso_s() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::string gettone(const Uuid& aci, const Uuid& device, std::uint64_t secondi, const SecretKey32& chiave) {
  const auto firma = crypto::ed25519_sign(chiave, protocol::ice_transcript(aci, device, secondi));
  return fmt::format("{}.{}.{}.{}", aci.text(), device.text(), secondi, to_hex(firma));
}

using ServizioIce = ServizioTest;

TEST_F(ServizioIce, TurnCredentialsOnlyForADeviceThatSignedTheCurrentTime) {
  const auto& a = alice.dispositivi[0];
  const Uuid aci = alice.indirizzo.aci;
  const std::uint64_t ora = adesso_s();
  const std::string buono = gettone(aci, a.id, ora, a.firma);
  std::string firma_alterata = buono;
  firma_alterata.back() = firma_alterata.back() == '0' ? '1' : '0';

  const struct {
    std::string_view caso;
    std::optional<std::string> intestazione;
    unsigned stato;
    std::string codice;
  } casi[] = {
      {"no token: STUN only", std::nullopt, 200, ""},
      {"token of a listed device", buono, 200, ""},
      {"signature altered", firma_alterata, 401, "firma_non_valida"},
      {"signed by another account's device", gettone(aci, a.id, ora, bruno.dispositivi[0].firma), 401,
       "firma_non_valida"},
      {"a device of another account", gettone(aci, bruno.dispositivi[0].id, ora, bruno.dispositivi[0].firma), 401,
       "firma_non_valida"},
      {"an account the service does not know", gettone(Uuid::parse("00000000-0000-4000-8000-000000000001").value(),
                                                       a.id, ora, a.firma),
       404, "account_sconosciuto"},
      {"signed ten minutes ago", gettone(aci, a.id, ora - 600, a.firma), 401, "gettone_scaduto"},
      {"signed ten minutes ahead", gettone(aci, a.id, ora + 600, a.firma), 401, "gettone_scaduto"},
      {"three parts", buono.substr(0, buono.rfind('.')), 400, "richiesta_illeggibile"},
      {"empty", std::string(), 400, "richiesta_illeggibile"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    std::vector<std::pair<std::string, std::string>> intestazioni;
    if (c.intestazione) intestazioni.emplace_back("x-qv-ice", *c.intestazione);
    const Risposta r = cliente.chiedi("GET", "/v1/ice", "", intestazioni);
    ASSERT_EQ(r.stato, c.stato) << r.corpo;
    if (c.stato != 200) {
      EXPECT_EQ(codice(r), c.codice);
      continue;
    }
    const auto ice = leggi_record<protocol::ConfigurazioneIce>(r);
    const bool turn = c.intestazione.has_value();
    EXPECT_EQ(ice.urls.size(), turn ? 2u : 1u);
    EXPECT_EQ(ice.username.has_value(), turn);
    EXPECT_EQ(ice.credential.has_value(), turn);
  }
}

}  // namespace
}  // namespace qv::servizio
