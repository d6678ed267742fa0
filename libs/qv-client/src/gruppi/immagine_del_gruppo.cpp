#include "qv/client/gruppi.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "qv/client/allegati.hpp"
#include "qv/client/contiene.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/controlli.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/expected.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {

boost::asio::awaitable<Result<void>> set_group_image(Engine& engine, std::string group_id, Bytes immagine,
                                                     std::string mime) {
  auto record = load_group_info_locked(engine, group_id);
  if (!record) co_return std::unexpected(record.error());
  if (!is_populated(*record)) co_return std::unexpected(errore<Codice::gruppo>("gruppo sconosciuto"));
  std::optional<protocol::AttachmentRef> allegato;
  std::unique_ptr<ContestoDelMotore> contesto;
  if (!immagine.empty()) {
    if (engine.linea.offline.load()) co_return std::unexpected(errore<Codice::rete>("la linea e' caduta"));
    QV_CO_TRY(auto aperto, attachment_context(engine));
    contesto = std::move(aperto);
    UploadRequest richiesta{memory_source(std::move(immagine)), Destinazione{}, "immagine", std::move(mime), true, false, false};
    QV_CO_TRY(auto caricato, co_await upload_attachment(contesto->ctx, std::move(richiesta)));
    allegato = std::move(caricato.ref);
  }
  const auto id = allegato ? std::optional(allegato->id) : std::nullopt;
  mls::ControlloGruppo controllo{mls::ControlloGruppo::Immagine{std::move(allegato)}};
  std::string cosa = "l'immagine del gruppo";
  auto mandato = co_await send_group_control(engine, std::move(group_id), std::move(cosa), std::move(controllo));
  if (!mandato) {
    // The picture that went up for nothing keeps no copy here. Once the record does not name it,
    // the control went to nobody, so the service lets it go too; a record that names it may have
    // reached members, who fetch it from there.
    const auto tolti = drop_media_if_unreferenced(engine, id);
    if (id && contains(tolti, *id)) {
      std::string blob = *id;
      if (auto liberato = co_await delete_uploaded_blob(contesto->ctx, std::move(blob)); !liberato) {
        Annotatore{"qv_client::gruppi"}.con_errore(esecuzione::Livello::Info, "immagine del gruppo non tolta dal servizio",
                                                   liberato.error());
      }
    }
    co_return std::unexpected(mandato.error());
  }
  co_return Result<void>{};
}

}  // namespace qv::client::gruppi
