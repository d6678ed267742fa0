#include "qv/client/gruppi/rifiuto.hpp"

#include <limits>

#include "qv/client/allegati/orfani.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi/mls/errore.hpp"
#include "qv/client/gruppi/mls/gruppo.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/client/gruppi/stato_dei_gruppi.hpp"
#include "qv/client/gruppi/stato_mls.hpp"
#include "qv/client/gruppi/utilita_di_gruppo.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/oblio_di_gruppo.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client::gruppi {

std::vector<std::string> group_attachment_ids(Engine& engine, std::string_view group_id) {
  std::vector<std::string> ids;
  if (!engine.media.cartella) return ids;
  auto store = engine.store.lock();
  auto rows = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, group_id,
                                                                         std::numeric_limits<std::int64_t>::max());
  if (rows) {
    for (const auto& row : *rows) {
      for (auto& id : CodiceDelMessaggioDiGruppo::attachment_ids(row.record)) ids.push_back(std::move(id));
    }
  }
  if (auto image = group_image_of_record(*store, group_id); image && *image) ids.push_back((*image)->id);
  return ids;
}

void forget_orphan_attachments(Engine& engine, std::vector<std::string> ids) {
  (void)drop_unreferenced_media(engine, std::move(ids));
}

std::expected<void, ClientError> forget_mls_group(Engine& engine, MlsParticipant& participant, ByteView id) {
  auto forgotten = mls::mls_group_forget(participant.participant(), id);
  if (!forgotten) return std::unexpected(mls::to_client_error(forgotten.error()));
  if (!*forgotten) return {};
  return save_mls_state_or_conflict(engine, participant);
}

std::expected<void, ClientError> forget_group_rows(Engine& engine, std::string_view group_id) {
  auto ids = group_attachment_ids(engine, group_id);
  {
    auto store = engine.store.lock();
    if (auto gone = client_result(store::group_forget_local(*store, group_id)); !gone) {
      return std::unexpected(gone.error());
    }
  }
  forget_orphan_attachments(engine, std::move(ids));
  return {};
}

boost::asio::awaitable<std::expected<bool, ClientError>> refuse_group_request(Engine& engine, std::string group_id) {
  auto held = co_await engine.gruppi.group_ops_lock.lock();
  auto record = load_group_info_locked(engine, group_id);
  if (!record) co_return std::unexpected(record.error());
  if (!is_populated(*record) || !record->richiesta_da) co_return false;
  const auto id = from_hex(group_id);
  if (!id) co_return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  auto participant = participant_state_open(engine);
  if (!participant) co_return std::unexpected(participant.error());
  if (auto forgotten = forget_mls_group(engine, **participant, *id); !forgotten) {
    co_return std::unexpected(forgotten.error());
  }
  if (auto gone = forget_group_rows(engine, group_id); !gone) co_return std::unexpected(gone.error());
  co_return true;
}

}  // namespace qv::client::gruppi
