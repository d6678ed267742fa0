#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/facciata/segnalazioni.hpp"
#include "qv/client/facciata/stato_conversazione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop::comandi {

namespace {

constexpr std::size_t kMaxMotivo = 2'000;
constexpr std::uint32_t kMaxMessaggiSegnalati = 20;

}  // namespace

// A report the facade would refuse blocks nothing. An accepted one blocks the chat first, and
// the block stays when the sending then fails.
protocol::json::Value qv_client_segnala(const Contesto&, argomenti::qv_client_segnala a) {
  const auto peer = canonical_peer(a.peer_username);
  return varco::reply_json_bool(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<bool> {
    const auto motivo = regole::trim_white_space(a.motivo);
    if (motivo.empty() || motivo.size() > kMaxMotivo) {
      return std::unexpected(guaio_from_text("il motivo della segnalazione e' troppo corto o troppo lungo"));
    }
    const auto quanti = std::min(a.quanti_messaggi, kMaxMessaggiSegnalati);
    QV_TRY_VOID(dal_motore(client::report_accepted(motivo, quanti)));
    QV_TRY(auto chat, chat_in_elenco(motore));
    std::optional<std::string> bloccata;
    if (auto c = std::ranges::find(chat, peer, &ChatInElenco::chiave_invio); c != chat.end()) {
      client::ConversationStatePatch blocco;
      blocco.blocked = true;
      QV_TRY_VOID(dal_motore(client::set_conversation_state(motore, c->peer, blocco)));
      bloccata = c->peer;
    }
    auto inviata = dal_motore(client::segnala(motore, peer, motivo, quanti));
    // The reply is the error, so the chat's new state reaches the interface as an event.
    if (!inviata && bloccata) {
      qv::client::push_event(motore.engine(), client::eventi::ConversationStateChanged{std::move(*bloccata), {}, {}, {}, {}});
    }
    return inviata;
  }));
}

}  // namespace qv::desktop::comandi
