#include <algorithm>
#include <utility>

#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/media.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/identita.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

// The history never waits on this PC to go up later: nothing would announce it then.
UploadRequest history_upload(std::filesystem::path archivio) {
  return UploadRequest{std::move(archivio), Destinazione{TipoDestinazione::nessuna, {}}, "cronologia.qvx",
                       "application/octet-stream", true, false, false};
}

}  // namespace

boost::asio::awaitable<Result<bool>> has_other_own_devices(Engine& engine) {
  QV_CO_TRY(auto list, co_await engine.account_devices->fetch_account_devices(engine));
  Uuid own{};
  {
    auto store = engine.store.lock();
    auto device = store::device_id_get(*store);
    if (!device) co_return from_store(device.error());
    own = *device;
  }
  const auto active = protocol::active_devices(list);
  co_return std::ranges::any_of(active, [&](const auto& e) { return e.get().id != own; });
}

boost::asio::awaitable<Result<std::vector<Uuid>>> announce_history_to_own_devices(std::shared_ptr<Engine> engine,
                                                                                std::filesystem::path archivio,
                                                                                SecretString chiave) {
  QV_CO_TRY(auto contesto, attachment_context(*engine));
  QV_CO_TRY(auto caricato, co_await upload_attachment(contesto->ctx, history_upload(std::move(archivio))));
  // The sealed copy the upload left in the media folder is nobody's attachment.
  remove_media_file(engine->media, caricato.ref.id);
  B body{B::Cronologia{caricato.ref, std::string(chiave.begin(), chiave.end())}};
  auto raggiunti = co_await engine->own_devices->send_to_own_devices(*engine, body, std::nullopt);
  auto& chiave_nel_corpo = std::get<B::Cronologia>(body.value).chiave;
  secure_wipe(chiave_nel_corpo.data(), chiave_nel_corpo.size());
  if (raggiunti && !raggiunti->empty()) co_return std::move(*raggiunti);
  // Nobody will fetch it: the service lets go of it now rather than at its expiry.
  (void)co_await delete_uploaded_blob(contesto->ctx, caricato.ref.id);
  if (!raggiunti) co_return std::unexpected(std::move(raggiunti).error());
  co_return std::unexpected(errore<Codice::copia_ai_miei_dispositivi>());
}

}  // namespace qv::client
