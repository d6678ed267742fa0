#include "sistema/webrtc/ice_di_prova.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/json.hpp"
#include "qv/servizio/cliente.hpp"

namespace qv::desktop::test {

servizio::OpzioniServizio servizio_con_turn() {
  servizio::OpzioniServizio o;
  o.turn = true;
  return o;
}

protocol::ConfigurazioneIce ice_del_servizio(servizio::Servizio& servizio, const servizio::prova::AccountDiProva& account) {
  const auto& d = account.dispositivi[0];
  const auto ora = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const auto firma = crypto::ed25519_sign(d.firma, protocol::ice_transcript(account.indirizzo.aci, d.id, ora));
  const std::string gettone = fmt::format("{}.{}.{}.{}", account.indirizzo.aci.text(), d.id.text(), ora, to_hex(firma));
  servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
  const auto r = http.chiedi("GET", "/v1/ice", "", {{"x-qv-ice", gettone}});
  EXPECT_EQ(r.stato, 200u) << r.corpo;
  auto ice = protocol::json::from_json<protocol::ConfigurazioneIce>(r.corpo);
  EXPECT_TRUE(ice) << r.corpo;
  return ice.value_or(protocol::ConfigurazioneIce{});
}

}  // namespace qv::desktop::test
