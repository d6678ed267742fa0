/*
 * Sends a text with the link card prepared under a ticket, or the text alone when no card applies.
 * The peer is checked, the card is taken, one of two facade sends runs, and the card is discarded
 * only after a success.
 */
#include <fstream>
#include <iterator>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/messaggi.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {
namespace {

// The picture file read whole, once it is still a small JPEG.
std::optional<Bytes> preview_picture(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  std::ifstream dentro(*file, std::ios::binary);
  Bytes byte((std::istreambuf_iterator<char>(dentro)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields no bytes, so it ends here like an empty one. The card then
  // goes without a picture but keeps its url, title and description.
  if (dentro.bad() || byte.empty()) return std::nullopt;
  return byte;
}

}  // namespace

// A ticket that names no card of this chat sends the text alone; a reply never carries one.
protocol::json::Value qv_client_send_con_anteprima(const Contesto&, argomenti::qv_client_send_con_anteprima a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& client) -> Esito<std::string> {
    QV_TRY_VOID(check_known_peer(client, a.peer));
    const auto peer = canonical_peer(a.peer);
    const auto pronta = take_anteprima_for_send(a.anteprime, a.biglietto, peer, a.anteprime.adesso());
    // When a card and a reply target are both present the target wins, and the text is queued
    // without the card.
    auto inviato = pronta && !a.reply_to
                       ? dal_client(client::send_con_anteprima(client, peer, a.body,
                                                               client::AnteprimaDaMandare{pronta->url, pronta->titolo,
                                                                                          pronta->descrizione,
                                                                                          preview_picture(pronta->immagine)},
                                                               std::nullopt))
                       : dal_client(client::queue_text_blocking(client, peer, a.body, a.reply_to));
    // A failed send skips this discard, while a reply that went out gives up its unused card too.
    if (inviato && pronta) (void)discard_anteprima(a.anteprime, a.biglietto, false);
    return inviato;
  }));
}

}  // namespace qv::desktop::comandi
