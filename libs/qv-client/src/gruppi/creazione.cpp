/*
 * Creates a group in steps that can be undone: the MLS group is made in the participant, its
 * delivery token is registered, the MLS state is saved, and last the record is written in one
 * store transaction. Failures after the first step go through one exit, which forgets the group
 * and is told whether the state had already been saved.
 */
#include "gruppi/creazione.hpp"

#include "gruppi/registro_gruppi.hpp"
#include "transazione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/trasporto/api/gruppi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace mls = gruppi::mls;

namespace {

// Until the group's state is saved nothing of it is stored; after, it is taken out again.
void forget_group(Engine& engine, gruppi::MlsParticipant& participant, ByteView group_id, bool saved) {
  // The participant in memory comes first, since the save below writes it as it then stands. If
  // forgetting fails there is nothing useful to save, so it stops here.
  if (auto forgotten = mls::mls_group_forget(participant.participant(), group_id); !forgotten) {
    gruppi::annota("gruppo non creato e non dimenticato", {{"errore", forgotten.error().text()}});
    return;
  }
  if (!saved) return;
  // A failure here is just logged; the caller still returns the error that made the creation fail.
  if (auto written = gruppi::save_mls_state_or_conflict(engine, participant); !written) {
    gruppi::annota("gruppo non creato e non tolto dallo stato MLS", {{"errore", error_text(written.error())}});
  }
}

// The record of a group made here, all of it or nothing: this device holds the group's whole
// history and has been in it from the start, and its first key renewal is scheduled.
Result<protocol::GroupInfo> record_new_group(Engine& engine, const gruppi::MlsParticipant& participant, const mls::GroupHandle& group,
                       const std::string& name) {
  // One reading of the clock serves all the writes, so the record and its renewal schedule agree.
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return in_transaction(*store, [&](store::Store& s) -> Result<protocol::GroupInfo> {
    auto record = gruppi::group_info_for_mls_group(s, participant, group, name, now);
    if (!record) return record;
    // Read back inside the same transaction, so it sees the record just made. The two zeros are
    // set on this copy and saved; `record` itself is not changed.
    auto stored = gruppi::load_group_info(s, record->id, now);
    if (!stored) return stored;
    stored->memoria_dal_ms = 0;
    stored->dentro_dal_ms = 0;
    if (auto saved = gruppi::save_group_info(s, *stored, now); !saved) return std::unexpected(saved.error());
    const auto delay = gruppi::renewal_delay_ms(record->members.size());
    if (auto renewal = gruppi::set_prossimo_rinnovo(s, record->id, delay, now); !renewal) {
      return std::unexpected(renewal.error());
    }
    return record;
  });
}

}  // namespace

boost::asio::awaitable<Result<protocol::GroupInfo>> create_group(Engine& engine, std::string name, bool aggiungono_solo_amministratori) {
  auto participant = gruppi::participant_state_open(engine);
  if (!participant) co_return std::unexpected(std::move(participant).error());
  auto group = mls::create_mls_group((*participant)->participant(), aggiungono_solo_amministratori);
  if (!group) co_return std::unexpected(mls::to_client_error(group.error()));
  // Taken now because the failure exit needs the id to forget the group.
  const Bytes group_id = mls::group_mls_id(*group);
  const auto fail = [&](ClientError e, bool saved) -> Result<protocol::GroupInfo> {
    forget_group(engine, **participant, group_id, saved);
    return std::unexpected(std::move(e));
  };
  auto token = mls::group_delivery_token(*group);
  if (!token) co_return fail(mls::to_client_error(token.error()), false);
  auto registered =
      co_await trasporto::register_group_token(*engine.net, to_hex(group_id), group->group.epoch(), to_hex(*token));
  if (!registered) co_return fail(client_error_from_api(registered.error()), false);
  // If this save fails, the group is only in memory, hence `false`. From the next step on the
  // state is stored, and a failure must pass `true` so that the state is written again without the
  // group.
  if (auto saved = gruppi::save_mls_state_or_conflict(engine, **participant); !saved) {
    co_return fail(std::move(saved).error(), false);
  }
  auto record = record_new_group(engine, **participant, *group, name);
  if (!record) co_return fail(std::move(record).error(), true);
  co_return std::move(*record);
}

}  // namespace qv::client
