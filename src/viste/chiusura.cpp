/*
 * Decides whether a chat's content stays closed, by joining its discretion as read through the
 * client with the map of recent unlocks. The gate turns a closed chat into a refusal, and the
 * per-call cache spares repeated reads.
 */
#include "viste/chiusura.hpp"

#include "qv/client/client.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::desktop {

std::uint8_t chat_is_locked(const std::expected<protocol::Discrezione, client::ClientError>& discrezione) {
  if (!discrezione) return 2;
  return discrezione->nascosta || discrezione->chat_bloccata ? 1 : 0;
}

bool chat_is_closed(qv::client::Client& client, const Sblocchi& sblocchi, std::string_view chat) {
  const auto livello = chat_is_locked(client::chat_discrezione(client, chat));
  // The clock and the unlock map are read whatever the level.
  const bool recente = sblocco_recent(sblocchi, chat, sblocchi.adesso());
  // Levels 1 and 2 both close the chat, so a failed read counts as locked; a recent unlock opens
  // either.
  return livello != 0 && !recente;
}

std::expected<void, varco::Guaio> locked_chat_gate(qv::client::Client& client, const Sblocchi& sblocchi,
                                                   std::string_view chat) {
  if (chat_is_closed(client, sblocchi, chat)) return std::unexpected(varco::guaio_from_text(std::string(kChatBloccata)));
  return {};
}

bool ChiusureDellaChiamata::chiusa(std::string_view chat) {
  // The first answer is kept, so an unlock that runs out midway cannot show some items of a chat
  // and refuse others.
  if (auto it = risposte_.find(chat); it != risposte_.end()) return it->second;
  const bool chiusa = chat_is_closed(client_, sblocchi_, chat);
  risposte_.emplace(std::string(chat), chiusa);
  return chiusa;
}

}  // namespace qv::desktop
