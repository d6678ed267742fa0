/*
 * Support for the WebRTC tests: it starts a service with TURN enabled, fetches the ICE
 * configuration over HTTP as a test device, and rewrites SDP text. Failures are recorded with
 * EXPECT, so each helper still returns a value and the calling test runs on, marked as failed.
 */
#include "sistema/webrtc/ice_di_prova.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include <fmt/format.h>

#include "qv/chiamata/controlli/controlli.hpp"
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

void tell_the_turn_log_if_failed(const servizio::Servizio& servizio) {
  // Enough for the relays of one call, from its first allocation to its end.
  constexpr std::size_t kCoda = 64 * 1024;
  const auto* turn = servizio.turn();
  // HasFailure reflects the test so far, so call this after the checks whose failure should bring
  // out the log.
  if (!::testing::Test::HasFailure() || turn == nullptr) return;
  const std::string registro = turn->testo_del_registro();
  std::string_view coda = registro;
  const bool intero = coda.size() <= kCoda;
  if (!intero) {
    coda.remove_prefix(coda.size() - kCoda);
    // The cut may land mid-line, so the partial first line goes too. Without a newline, find gives
    // npos, npos + 1 wraps to 0, and nothing more is removed.
    coda.remove_prefix(coda.find('\n') + 1);
  }
  std::cout << fmt::format("Il registro del server TURN, {}:\n{}\n", intero ? "intero" : "nella sua ultima parte", coda);
}

protocol::ConfigurazioneIce ice_del_servizio(servizio::Servizio& servizio, const servizio::prova::AccountDiProva& account) {
  const auto& d = account.dispositivi[0];
  const auto ora = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // The signature covers the same ACI, device id and second that the token spells out, so ora is
  // read once and used for both.
  const auto firma = crypto::ed25519_sign(d.firma, protocol::ice_transcript(account.indirizzo.aci, d.id, ora));
  const std::string gettone = fmt::format("{}.{}.{}.{}", account.indirizzo.aci.text(), d.id.text(), ora, to_hex(firma));
  servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
  const auto r = http.chiedi("GET", "/v1/ice", "", {{"x-qv-ice", gettone}});
  EXPECT_EQ(r.stato, 200u) << r.corpo;
  auto ice = protocol::json::from_json<protocol::ConfigurazioneIce>(r.corpo);
  EXPECT_TRUE(ice) << r.corpo;
  return ice.value_or(protocol::ConfigurazioneIce{});
}

std::string con_un_altra_impronta(std::string sdp) {
  static constexpr std::string_view kRiga = "a=fingerprint:sha-256 ";
  static constexpr std::string_view kAltra =
      "C3:CD:2B:1F:66:91:CC:2B:F0:75:CD:06:09:D1:4F:76:C7:BB:61:3A:1E:E1:C1:BD:E2:41:18:78:57:F2:99:55";
  for (auto at = sdp.find(kRiga); at != std::string::npos; at = sdp.find(kRiga, at + 1)) {
    const auto valore = at + kRiga.size();
    // With no closing CRLF the count is huge and replace clamps it to the end of the string.
    sdp.replace(valore, sdp.find("\r\n", valore) - valore, kAltra);
  }
  EXPECT_EQ(chiamata::controlla_sdp(sdp), std::nullopt) << sdp;
  return sdp;
}

std::string come_client_dtls(std::string sdp) {
  // Lines already saying active stay as they are; both other roles become active, at session and
  // media level alike.
  for (const std::string_view ruolo : {"a=setup:actpass\r\n", "a=setup:passive\r\n"}) {
    for (auto at = sdp.find(ruolo); at != std::string::npos; at = sdp.find(ruolo, at + 1)) {
      sdp.replace(at, ruolo.size(), "a=setup:active\r\n");
    }
  }
  EXPECT_NE(sdp.find("a=setup:active\r\n"), std::string::npos) << sdp;
  EXPECT_EQ(chiamata::controlla_sdp(sdp), std::nullopt) << sdp;
  return sdp;
}

}  // namespace qv::desktop::test
