/*
 * Changes the discretion settings of one chat and replies with the settings as written. Changes
 * this command may not make are refused with a fixed text before the facade is called; the others
 * go to it together with whether the chat was recently unlocked. Its outcome then becomes a
 * refusal or the new view.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/vista_discrezione.hpp"
#include "custodia/file_di_custodia.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/crypto/expected.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::string_view kNonNasconde = "una chat si nasconde con una passphrase nuova, non da questo comando";
constexpr std::string_view kSenzaPassphrase = "senza una passphrase di questo PC la chat bloccata non si aprirebbe piu'";
constexpr std::string_view kAnteprimaSconosciuta = "scelta di anteprima sconosciuta";
constexpr std::string_view kChatSparitaDallaDiscrezione = "la chat non c'e' piu'";

std::unexpected<varco::Guaio> refusal(std::string_view testo) {
  return std::unexpected(varco::guaio_from_text(std::string(testo)));
}

}  // namespace

// It never hides a chat, and opens a hidden or locked one only just after the passphrase
// unlocked it: otherwise one call would undo what the passphrase guards.
protocol::json::Value qv_client_set_discrezione(const Contesto&, argomenti::qv_client_set_discrezione a) {
  const bool con_passphrase = store_key_has_passphrase(a.nucleo.percorsi);
  return varco::reply_json_discrezione(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<varco::DiscrezioneView> {
    // Only true is refused; an absent value and false both go on to the facade.
    if (a.nascosta == true) return refusal(kNonNasconde);
    // Locking needs a passphrase on the store key, while removing the lock does not depend on one
    // here.
    if (a.chat_bloccata == true && !con_passphrase) return refusal(kSenzaPassphrase);
    // The accepted values run from -1 to 2, so -2 and 3 are refused; an absent preview skips the
    // test.
    if (a.anteprima && (*a.anteprima < -1 || *a.anteprima > 2)) return refusal(kAnteprimaSconosciuta);
    const bool sbloccata = sblocco_recent(a.sblocchi, a.peer, a.sblocchi.adesso());
    const qv::client::CambioDiscrezione cambio{.nascosta = a.nascosta, .chat_bloccata = a.chat_bloccata, .anteprima = a.anteprima};
    QV_TRY(auto scritta, dal_client(qv::client::set_discrezione(client, a.peer, cambio, sbloccata)));
    // QV_TRY has already returned on a facade error. These outcomes arrive as successful results,
    // so the two in which nothing was written must be turned into refusals here.
    switch (scritta.esito) {
      case qv::client::DiscrezioneScritta::chiusa:
        return refusal(kChatBloccata);
      case qv::client::DiscrezioneScritta::senza_chat:
        return refusal(kChatSparitaDallaDiscrezione);
      case qv::client::DiscrezioneScritta::scritta:
        break;
    }
    return discrezione_view(scritta.settings);
  }));
}

}  // namespace qv::desktop::comandi
