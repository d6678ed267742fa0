// A sealed copy that this device kept instead of uploading goes up when it is asked for: from
// what the service already holds, with no entry among the uploads the interface shows.
#include <algorithm>

#include <fmt/format.h>

#include "allegati/caricamenti.hpp"
#include "allegati/gia_tenuto.hpp"
#include "allegati/pezzi.hpp"
#include "allegati/stato_dell_area.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

boost::asio::awaitable<Result<void>> upload_local_copy(ContestoAllegati& ctx, std::string id, std::uint64_t dichiarato) {
  auto condiviso = ctx.blocco.acquire_shared();
  if (!condiviso) co_return from_store(condiviso.error());
  const auto tenuto = hold_attachment_id(stato_di(ctx.allegati).caricamenti, id);
  // A copy of another length is not what the message announced: nothing may leave.
  if (dichiarato == 0 || media_file_len(ctx.media, id) != dichiarato) co_return std::unexpected(local_copy_missing());
  auto apertura = dall_api(co_await trasporto::open_blob_upload(ctx.net, id, ctx.indirizzo, dichiarato, std::nullopt, ctx.firma));
  if (!apertura && http_status(apertura.error()) == 409) co_return co_await confirm_blob_already_held(ctx, nullptr, id, dichiarato);
  QV_CO_TRY(auto aperto, std::move(apertura));
  std::uint64_t ricevuto = aperto.ricevuto;
  while (ricevuto < dichiarato) {
    const std::uint64_t p = std::min(dichiarato - ricevuto, kPezzoDellaCopia);
    auto pezzo = read_media_at(ctx.media, id, ricevuto, p);
    if (!pezzo || pezzo->size() != p) co_return std::unexpected(local_copy_missing());
    QV_CO_TRY(auto tenuti, dall_api(co_await trasporto::upload_blob_piece(ctx.net, id, aperto.gettone, ricevuto,
                                                                         std::move(*pezzo))));
    if (tenuti != ricevuto + p) {
      co_return std::unexpected(errore<Codice::backup>(
          fmt::format("il server dice di avere {} byte dopo averne avuti {} e mandati {}", tenuti, ricevuto, p)));
    }
    ricevuto = tenuti;
  }
  co_return dall_api(co_await trasporto::finish_blob_upload(ctx.net, id, aperto.gettone));
}

}  // namespace qv::client
