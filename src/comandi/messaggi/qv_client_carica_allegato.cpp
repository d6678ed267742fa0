/*
 * Uploads a chosen file to a person or a group and replies with the number the facade gives. The
 * choice becomes a path and a type, a photo may be swapped for a compressed copy, and the
 * recipient is checked before the upload starts. After a failure the choice stays, so the page can
 * try again with it.
 */
#include <chrono>
#include <filesystem>

#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "media/compressione.hpp"
#include "media/scelte.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::desktop::comandi {
namespace {

std::uint64_t nanoseconds_since_epoch() {
  const auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge number.
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// The compressed copy holds the photo's pixels: it goes when the command ends.
struct Compressa {
  std::optional<std::filesystem::path> file;
  ~Compressa() {
    std::error_code ignorato;
    // The error code keeps a failed removal from throwing out of the destructor.
    if (file) std::filesystem::remove(*file, ignorato);
  }
};

}  // namespace

// Runs on a thread of its own (see the dispatcher): the upload lasts as long as the file takes.
protocol::json::Value qv_client_carica_allegato(const Contesto&, argomenti::qv_client_carica_allegato a) {
  auto scelta = scelta_path(a.scelte, a.scelta, a.scelte.adesso());
  if (!scelta) return error_reply(kSceltaScaduta);
  auto percorso = scelta->percorso;
  auto mime = scelta->mime;
  // Declared outside the upload's lambda, so the copy is still there while it is read and goes on
  // each way out.
  Compressa compressa;
  // Other types are sent as they are, even with `comprimi`.
  if (a.comprimi && (mime == "image/png" || mime == "image/jpeg" || mime == "image/webp")) {
    std::error_code ignorato;
    std::filesystem::create_directories(a.nucleo.percorsi.tmp, ignorato);
    auto fatta = compress_photo(percorso, a.nucleo.percorsi.tmp, nanoseconds_since_epoch());
    if (!fatta) return error_reply(fatta.error());
    compressa.file = *fatta;
    percorso = *fatta;
    // The type must follow the copy: a PNG that was compressed is announced as JPEG.
    mime = "image/jpeg";
  }
  // Only a person's address is put in canonical form; a group's id goes on unchanged.
  const auto destinazione = a.gruppo ? a.destinazione : canonical_peer(a.destinazione);
  auto risposta = varco::reply_json_u64(run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::uint64_t> {
    if (a.gruppo) {
      QV_TRY_VOID(refuse_richiesta(*aperto.adattatore, destinazione));
    } else {
      QV_TRY_VOID(check_known_peer(aperto.client, destinazione));
    }
    return dal_client(client::upload_file_blocking(aperto.client, percorso, mime, destinazione, a.gruppo));
  }));
  if (is_success(risposta)) (void)forget_scelta(a.scelte, a.scelta);
  return risposta;
}

}  // namespace qv::desktop::comandi
