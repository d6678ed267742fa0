/*
 * Sends a stored sticker to a known peer: the sticker is looked up by id among the recent ones,
 * its picture written to a temporary file, and that file's path handed to the send.
 */
#include <filesystem>

#include "comandi/adesivi.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/anteprime.hpp"
#include "qv/client/facciata/adesivi.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {

// Only a sticker among the 200 newest is sent; its picture lives in a passing file for the
// time of the send alone.
protocol::json::Value qv_client_send_sticker(const Contesto&, argomenti::qv_client_send_sticker a) {
  return varco::reply_json_string(run_client_body(a.nucleo, [&](qv::client::Client& motore) -> Esito<std::string> {
    // An unknown peer ends the command here, before a file is written.
    QV_TRY_VOID(check_known_peer(motore, a.peer));
    QV_TRY(auto stickers, dal_motore(client::recent_stickers(motore, client::kMaxAdesivi)));
    auto immagine = sticker_image(stickers, a.id);
    if (!immagine) return std::unexpected(varco::guaio_from_text(std::move(immagine).error()));
    auto file = write_temp_file(a.anteprime.cartella, immagine->byte, immagine->estensione);
    if (!file) return std::unexpected(varco::guaio_from_text(std::move(file).error()));
    auto inviato = client::send_sticker(motore, canonical_peer(a.peer), *file, std::move(immagine->emoji));
    std::error_code ignorato;
    // The file is removed before the send's result is looked at, so a failed send leaves none
    // behind either. With the error_code form, a failed removal does not throw or change the
    // reply.
    std::filesystem::remove(*file, ignorato);
    return dal_motore(std::move(inviato));
  }));
}

}  // namespace qv::desktop::comandi
