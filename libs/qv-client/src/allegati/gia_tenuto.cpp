/*
 * Checks whether a blob the service holds under an attachment's id is the local sealed copy.
 * confirm_blob_already_held first verifies the local length, then downloads the blob piece by
 * piece and compares each piece with the same range on disk, and last probes for a byte beyond the
 * end. Only when all three hold does the upload count as done.
 */
#include "allegati/gia_tenuto.hpp"

#include "allegati/pezzi.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"
#include "qv/client/allegati.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::client {

namespace {

constexpr Annotatore kAnnotaGiaTenuto{"qv_client::allegati_in_attesa"};

// The service holds another blob under this attachment's id: the file itself is fine, and it is
// this id that cannot carry it.
ClientError blob_altro(std::uint64_t dichiarato, std::uint64_t dove) {
  kAnnotaGiaTenuto(esecuzione::Livello::Avviso, "il server tiene sotto l'identificativo un blob che non e l'allegato",
                   {{"dichiarato", std::to_string(dichiarato)}, {"diverso_da", std::to_string(dove)}});
  return errore<Codice::caricato_sconosciuto>();
}

}  // namespace

ClientError local_copy_missing() {
  return errore<Codice::backup>("il cifrato dell'allegato non e piu sul telefono: non si puo caricare");
}

boost::asio::awaitable<Result<void>> confirm_blob_already_held(ContestoAllegati& ctx, CaricamentoInCorso* handle,
                                                             const std::string& id, std::uint64_t dichiarato) {
  // An empty declaration is refused here, since the loop below would otherwise compare nothing.
  if (dichiarato == 0 || media_file_len(ctx.media, id) != dichiarato) {
    co_return std::unexpected(local_copy_missing());
  }
  // Working in pieces keeps at most two of them in memory, and lets a cancellation take effect
  // between downloads.
  for (std::uint64_t offset = 0; offset < dichiarato;) {
    if (handle && handle->annullato()) co_return std::unexpected(errore<Codice::annullato>());
    const std::uint64_t quanti = std::min(dichiarato - offset, kPezzoDellaCopia);
    auto locale = read_media_at(ctx.media, id, offset, quanti);
    if (!locale || locale->size() != quanti) {
      co_return std::unexpected(local_copy_missing());
    }
    QV_CO_TRY(auto tenuto, dall_api(co_await trasporto::download_blob_piece(ctx.net, id, offset, quanti)));
    if (tenuto != *locale) co_return std::unexpected(blob_altro(dichiarato, offset));
    offset += quanti;
  }
  // Nothing may follow the copy's last byte.
  auto oltre = dall_api(co_await trasporto::download_blob_piece(ctx.net, id, dichiarato, 1));
  if (oltre) co_return std::unexpected(blob_altro(dichiarato, dichiarato));
  // Status 416 says the range starts past the end, which is the proof wanted: for 1000 declared
  // bytes, the request at offset 1000 must fail this way. Other errors prove nothing and are
  // passed on.
  if (http_status(oltre.error()) != 416) co_return std::unexpected(std::move(oltre).error());
  kAnnotaGiaTenuto(esecuzione::Livello::Info, "il server tiene gia l'allegato intero: conta come caricato");
  // The handle may be null, when the check runs without an upload to report on.
  if (handle) report_upload_progress(*handle, dichiarato);
  co_return Result<void>{};
}

}  // namespace qv::client
