#include "comandi/corpo.hpp"

#include "qv/client/facciata/conversazioni.hpp"

namespace qv::desktop {

Esito<bool> fatto_dal_motore(const std::expected<void, client::ClientError>& esito) {
  if (!esito) return std::unexpected(guaio_from_client_error(esito.error()));
  return true;
}

Esito<std::vector<ChatInElenco>> chat_in_elenco(qv::client::Client& motore) {
  auto elenco = client::conversations(motore);
  if (!elenco) return std::unexpected(guaio_from_client_error(elenco.error()));
  std::vector<ChatInElenco> chat;
  chat.reserve(elenco->size());
  for (auto& c : *elenco) {
    chat.push_back({std::move(c.peer), std::move(c.chiave_invio), c.richiesta, std::move(c.soprannome),
                    std::move(c.nome_mostrato)});
  }
  return chat;
}

Esito<void> check_known_peer(qv::client::Client& motore, std::string_view peer) {
  auto chat = chat_in_elenco(motore);
  if (!chat) return std::unexpected(std::move(chat).error());
  return check_peer_not_richiesta(*chat, peer);
}

}  // namespace qv::desktop
