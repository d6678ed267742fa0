/*
 * Reports a peer with a reason and blocks them in one facade call, after the reason has been
 * trimmed and checked.
 */
#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/segnalazioni.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop::comandi {

namespace {

constexpr std::size_t kMaxMotivo = 2'000;
constexpr std::uint32_t kMaxMessaggiSegnalati = 20;

}  // namespace

protocol::json::Value qv_client_segnala(const Contesto&, argomenti::qv_client_segnala a) {
  const auto peer = canonical_peer(a.peer_username);
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    const auto motivo = regole::trim_white_space(a.motivo);
    // Measured after trimming, so a reason of spaces alone is refused; a size of exactly 2000
    // still passes.
    if (motivo.empty() || motivo.size() > kMaxMotivo) {
      return std::unexpected(guaio_from_text("il motivo della segnalazione e' troppo corto o troppo lungo"));
    }
    // Too many messages are lowered, not refused: 50 becomes 20, 5 stays 5.
    const auto quanti = std::min(a.quanti_messaggi, kMaxMessaggiSegnalati);
    return dal_client(client::segnala_e_blocca(client, peer, motivo, quanti));
  }));
}

}  // namespace qv::desktop::comandi
