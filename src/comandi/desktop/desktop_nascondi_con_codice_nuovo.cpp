/*
 * Hides a chat, asking for a new passphrase first when none is set or when the chat was shown
 * again after being hidden. With a passphrase set and no such return, the chat is hidden at once.
 * Otherwise the new passphrase is checked, put in force through imposta_passphrase, and only then
 * is the chat hidden. The replies share one form, a passphrase outcome or an error.
 */
#include "comandi/corpo.hpp"
#include "comandi/esito_della_passphrase.hpp"
#include "comandi/tabella.hpp"
#include "custodia/file_di_custodia.hpp"
#include "qv/client/facciata/discrezione.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::string_view kChatSparitaDalCodice = "la chat non c'e' piu'";

std::unexpected<Guaio> chat_sparita() { return std::unexpected(guaio_from_text(std::string(kChatSparitaDalCodice))); }

// Whether the chat was shown again after being hidden, which makes the current code spent.
Esito<bool> chat_restored(const Nucleo& nucleo, std::string_view peer) {
  return run_client_body(nucleo, [&](qv::client::Client& client) -> Esito<bool> {
    auto d = qv::client::chat_discrezione(client, peer);
    if (!d) return chat_sparita();
    return d->ripristinata_all_epoca.has_value();
  });
}

// The engine refuses with `rinascondere_codice_nuovo` while the code is the one it was shown with.
Esito<void> hide_chat(const Nucleo& nucleo, std::string_view peer) {
  return run_client_body(nucleo, [&](qv::client::Client& client) -> Esito<void> {
    // Only the hiding is given a value; the chat lock and the preview are left empty.
    const qv::client::CambioDiscrezione cambio{.nascosta = true, .chat_bloccata = {}, .anteprima = {}};
    auto scritta = dal_client(qv::client::set_discrezione(client, peer, cambio, false));
    if (!scritta) return std::unexpected(std::move(scritta).error());
    // A call that succeeds can still report that nothing was written; that too is answered as a
    // chat that is gone.
    if (scritta->esito != qv::client::DiscrezioneScritta::scritta) return chat_sparita();
    return {};
  });
}

PassphraseEsito fatto() { return PassphraseEsito{.esito = "fatto"}; }

protocol::json::Value hide_with_new_code(argomenti::desktop_nascondi_con_codice_nuovo& a) {
  const bool con_passphrase = store_key_has_passphrase(a.nucleo.percorsi);
  auto ripristinata = chat_restored(a.nucleo, a.peer);
  if (!ripristinata) return passphrase_reply(chat_sparita());
  // The code in use still serves here, so any new passphrase in the arguments is ignored.
  if (con_passphrase && !*ripristinata) {
    auto nascosta = hide_chat(a.nucleo, a.peer);
    if (!nascosta) return passphrase_reply(std::unexpected(std::move(nascosta).error()));
    return passphrase_reply(fatto());
  }
  if (!a.nuova || a.nuova->empty()) return passphrase_reply(PassphraseEsito{.esito = "serve"});
  // Compared before anything is changed: a spent code given again as the new one gets this
  // outcome.
  if (a.attuale && *a.attuale == *a.nuova) return passphrase_reply(PassphraseEsito{.esito = "uguale"});
  std::optional<std::string_view> attuale;
  // The current passphrase is passed on only when the store key has one; otherwise the call sets a
  // first passphrase.
  if (con_passphrase && a.attuale) attuale = std::string_view(*a.attuale);
  auto cambio = imposta_passphrase(a.nucleo, attuale, std::string_view(*a.nuova));
  if (!cambio || cambio->esito != "fatto") return passphrase_reply(std::move(cambio));
  // Hiding must follow the change, since the engine refuses while the old code is in force. If it
  // fails, the new passphrase stays, and the error text says so to keep the user from going on
  // with the old one.
  if (auto nascosta = hide_chat(a.nucleo, a.peer); !nascosta) {
    auto guaio = std::move(nascosta).error();
    guaio.error = "la passphrase nuova vale gia', ma la chat non si e' nascosta: " + guaio.error;
    return passphrase_reply(std::unexpected(std::move(guaio)));
  }
  return passphrase_reply(std::move(cambio));
}

}  // namespace

protocol::json::Value desktop_nascondi_con_codice_nuovo(const Contesto&, argomenti::desktop_nascondi_con_codice_nuovo a) {
  return stopping_with("nascondere la chat si e' fermato a meta'", [&] { return hide_with_new_code(a); });
}

}  // namespace qv::desktop::comandi
