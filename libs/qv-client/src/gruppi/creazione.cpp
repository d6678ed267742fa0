#include "qv/client/gruppi/creazione.hpp"

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi/mls/cifratura.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/gruppi/porta_dello_stato_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/trasporto/api/gruppi.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

namespace mls = gruppi::mls;
using Esito = std::expected<protocol::GroupInfo, ClientError>;

namespace {

// Until the group's state is saved nothing of it is stored; after, it is taken out again.
void forget_group(StatoMls& stato, mls::Participant& participant, ByteView group_id, bool saved) {
  if (auto forgotten = mls::mls_group_forget(participant, group_id); !forgotten) {
    gruppi::annota("gruppo non creato e non dimenticato", {{"errore", forgotten.error().text()}});
    return;
  }
  if (!saved) return;
  if (auto written = stato.save(participant); !written) {
    gruppi::annota("gruppo non creato e non tolto dallo stato MLS", {{"errore", error_text(written.error())}});
  }
}

}  // namespace

boost::asio::awaitable<Esito> create_group(Engine& engine, StatoMls& stato, RecordDeiGruppi& records, std::string name,
                                           bool aggiungono_solo_amministratori) {
  auto participant = stato.open();
  if (!participant) co_return std::unexpected(std::move(participant).error());
  auto group = mls::create_mls_group(**participant, aggiungono_solo_amministratori);
  if (!group) co_return std::unexpected(mls::to_client_error(group.error()));
  const Bytes group_id = mls::group_mls_id(*group);
  const auto fail = [&](ClientError e, bool saved) -> Esito {
    forget_group(stato, **participant, group_id, saved);
    return std::unexpected(std::move(e));
  };
  auto token = mls::group_delivery_token(*group);
  if (!token) co_return fail(mls::to_client_error(token.error()), false);
  auto registered =
      co_await trasporto::register_group_token(*engine.net, to_hex(group_id), group->group.epoch(), to_hex(*token));
  if (!registered) co_return fail(client_error_from_api(registered.error()), false);
  if (auto saved = stato.save(**participant); !saved) co_return fail(std::move(saved).error(), false);
  auto record = records.record_new_group(*group, name);
  if (!record) co_return fail(std::move(record).error(), true);
  co_return std::move(*record);
}

}  // namespace qv::client
