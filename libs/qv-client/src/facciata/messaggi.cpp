/*
 * Blocking entry points for one-to-one messages: text with a link preview, read receipts, deletion
 * for everyone, and the typing indicator setting. The sends go through guarded_entry, whose first
 * stage normalizes the peer's name and whose second starts the coroutine with it. Settings are
 * read from the store, and a failed read is resolved differently for each: receipts fall back to
 * no, the typing indicator to yes.
 */
#include "qv/client/facciata/messaggi.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/regole/link/anteprima.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

boost::asio::awaitable<Result<protocol::AttachmentRef>> upload_preview_image(Engine& engine, std::string username,
                                                                           Bytes image) {
  QV_CO_TRY(auto own, load_own_identity(engine));
  // The context is a local of the coroutine, so it stays alive across the co_await that uses
  // motore.ctx.
  ContestoDelMotore motore(engine, std::move(own));
  UploadRequest request{memory_source(std::move(image)), Destinazione{TipoDestinazione::peer, std::move(username)}, "anteprima",
                        "image/jpeg", true, false, false};
  QV_CO_TRY(auto uploaded, co_await upload_attachment(motore.ctx, std::move(request)));
  co_return std::move(uploaded.ref);
}

boost::asio::awaitable<Result<std::string>> send_text_with_preview(Engine& engine, std::string username,
                                                                 std::string text, AnteprimaDaMandare anteprima,
                                                                 std::optional<std::string> reply_to) {
  // The preview goes out only if its url is still in the text. If the link was deleted while the
  // preview was kept, the text is sent alone and the picture is not uploaded.
  const bool stands = regole::url_is_in_text(anteprima.url, text);
  std::optional<protocol::AttachmentRef> image;
  if (stands && anteprima.immagine) {
    // A failed upload ends the whole send, so the text does not go out without its picture. The
    // username is copied because the send below needs it again.
    QV_CO_TRY(auto uploaded, co_await upload_preview_image(engine, username, std::move(*anteprima.immagine)));
    image = std::move(uploaded);
  }
  protocol::MessageBody::Text body{std::move(text), std::move(reply_to), std::nullopt, {}, std::nullopt};
  if (stands) {
    // The image reference is copied here, not moved, because send_with_preview also takes it as a
    // separate argument.
    body.anteprima = protocol::AnteprimaLink{std::move(anteprima.url), std::move(anteprima.titolo),
                                             std::move(anteprima.descrizione), image};
  }
  protocol::MessageBody message{std::move(body)};
  auto sent = co_await send_with_preview(engine, std::move(username), std::move(message), std::move(image));
  co_return sent;
}

// Whether receipts go to this username; a setting that does not read says no.
Result<bool> receipts_wanted(store::Store& store, std::string_view username) {
  // A contact list that cannot be read is an error for the caller, unlike the two settings below,
  // which answer no.
  auto contacts = store::list_contacts(store);
  if (!contacts) return std::unexpected(client_error_from_store(contacts.error()));
  auto global = store::conferme_di_lettura_get(store);
  if (!global) return false;
  for (const auto& c : *contacts) {
    // The comparison is exact, so the username must already be normalized, as send_read_receipt
    // does.
    if (c.username != username) continue;
    auto own = store::conferme_lettura_peer_get(store, protocol::address_to_text(c.address));
    if (!own) return false;
    // The peer's own setting wins over the global one: with the global off and the peer On the
    // answer is yes, and with Unset the global decides.
    if (*own == store::ConfermaLettura::Unset) return *global;
    return *own == store::ConfermaLettura::On;
  }
  // A username that is not among the contacts follows the global setting.
  return *global;
}

boost::asio::awaitable<Result<void>> receipts_if_wanted(Engine& engine, std::string username, bool wanted,
                                                      std::vector<std::string> uids) {
  // Receipts that are not wanted count as success, and nothing is sent.
  if (!wanted) co_return Result<void>{};
  auto sent = co_await send_read_receipts(engine, std::move(username), std::move(uids));
  co_return sent;
}

}  // namespace

Result<std::string> send_con_anteprima(Client& client, std::string_view peer, std::string text,
                                       AnteprimaDaMandare anteprima, std::optional<std::string> reply_to) {
  return guarded_entry(
      // The preview's picture is uploaded before the body is checked on its way.
      client,
      [&] {
        // All four texts are checked while they are still whole; the next stage moves them away.
        return facciata::nome_normalizzato(peer, {text, anteprima.url, anteprima.titolo, anteprima.descrizione});
      },
      [&](std::string username) {
        return send_text_with_preview(engine_of(client), std::move(username), std::move(text), std::move(anteprima),
                                      std::move(reply_to));
      });
}

Result<void> send_read_receipt(Client& client, std::string_view peer, std::vector<std::string> uids) {
  return guarded_entry(
      client,
      [&]() -> Result<std::pair<std::string, bool>> {
        auto username = facciata::nome_normalizzato(peer);
        if (!username) return std::unexpected(username.error());
        // The decision is taken in the checking stage and travels with the name as a pair, so the
        // sending stage does not read the store for it again.
        auto wanted = store_entry(engine_of(client), [&](store::Store& s) { return receipts_wanted(s, *username); });
        if (!wanted) return std::unexpected(wanted.error());
        return std::pair{std::move(*username), *wanted};
      },
      [&](std::pair<std::string, bool> decided) {
        return receipts_if_wanted(engine_of(client), std::move(decided.first), decided.second, std::move(uids));
      });
}

bool typing_indicator_enabled(Client& client) {
  // Both an unset value and a failed read count as enabled.
  return store_entry(engine_of(client), [](store::Store& s) { return store::get_mostra_quando_scrivo(s).value_or(true); });
}

Result<void> delete_for_everyone(Client& client, std::string_view peer, std::string message_uid) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        // This picks the overload that takes the engine; it is not a recursive call.
        return delete_for_everyone(engine_of(client), std::move(username), std::move(message_uid));
      });
}

}  // namespace qv::client
