/*
 * Rewrites one stored message in place: it finds the row by uid and side, turns away kinds that
 * cannot be edited, tidies the link preview and reseals the row.
 */
#include "qv/client/messaggi/corpi.hpp"
#include "ricezione/modifica.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/regole/link/anteprima.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/messaggi/messaggi.hpp"

namespace qv::client {

std::expected<std::optional<std::int64_t>, ClientError> apply_peer_edit(store::Store& store, const protocol::IdentityAddress& peer,
                                                     std::string_view uid, const std::string& text,
                                                     store::Direzione direzione) {
  // A system line has no uid: no edit may reach it.
  if (uid.empty()) return std::nullopt;
  const std::string address = protocol::address_to_text(peer);
  auto key = client_result(store::scope_key_get(store, store::KeyScope::peer(address)));
  if (!key) return std::unexpected(key.error());
  // Without the conversation's key no row can be looked up, so this counts as no change, not as an
  // error.
  if (!*key) return std::nullopt;
  auto found = client_result(store::messages_of_peer(store, address, (*key)->expose(), uid, direzione));
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  auto& [riga, message] = **found;
  if (message.deleted || message.sistema || message.a_vista || message.a_tempo || store::is_valid_call_end(message)) return std::nullopt;

  // A preview whose address is gone from the new text goes too, along with the attachment if that
  // is the preview's own image; any other attachment stays.
  if (message.anteprima && !regole::url_is_in_text(message.anteprima->url, text)) {
    const auto& image = message.anteprima->immagine;
    if (image && message.attachment && message.attachment->id == image->id) message.attachment.reset();
    message.anteprima.reset();
  }
  // Tested after the preview is tidied, as losing its image may leave nothing beside an empty
  // text. Returning here drops changes made only in memory.
  if (!store::body_has_content(text, message.attachment.has_value(), message.speciale)) return std::nullopt;
  message.body = text;
  message.edited = true;
  if (auto sealed = client_result(store::a_vista_message_reseal(store, riga, (*key)->expose(), message)); !sealed) {
    return std::unexpected(sealed.error());
  }
  return riga;
}

}  // namespace qv::client
