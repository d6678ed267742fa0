/*
 * Handles a request by a device to re-enter a group under a new key. The request is checked
 * against the stored record, the old leaf in the group, its own validation and the requester's
 * device, in that order. One that passes is either stored to wait for the automatic pass or stored
 * for a person to decide, with an event. Requests that do not pass end in success without a change
 * to the record; errors are kept for failures of this device's own steps. The group operations'
 * lock is held from the first read of the record to the end.
 */
#include "gruppi/richieste.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/contiene.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/gestori.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/rientro.hpp"
#include "gruppi/rientri_automatici.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client {

namespace {

namespace mls = gruppi::mls;

}  // namespace

ClientError unknown_group() { return errore<Codice::gruppo>("gruppo sconosciuto"); }

boost::asio::awaitable<std::expected<void, ClientError>> handle_rientro_request(Engine& engine,
                                                                                protocol::IdentityAddress sender,
                                                                                std::string richiesta) {
  auto read = protocol::json::from_json<protocol::RichiestaRientro>(richiesta);
  // Text that does not parse comes from the sender, so it is dropped without an error.
  if (!read) co_return Result<void>{};
  const protocol::RichiestaRientro r = std::move(*read);
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  auto record = gruppi::load_group_info_locked(engine, r.group_id);
  if (!record) co_return std::unexpected(record.error());
  if (!gruppi::is_populated(*record)) co_return Result<void>{};
  if (record->sfrattato || record->da_riammettere || record->rientro_da_confermare) co_return Result<void>{};
  // The sender of the message and the address written in the request are separate values, so a
  // block on either one is enough to drop it.
  QV_CO_TRY(auto blocked, gruppi::any_identity_blocked(engine, {sender, r.address}));
  if (blocked) co_return Result<void>{};

  QV_CO_TRY(auto loaded, gruppi::open_group_state(engine, std::move(*record)));
  if (!loaded.group) co_return Result<void>{};
  const auto& group = *loaded.group;
  auto& participant = *loaded.participant;
  const auto leaves = mls::group_leaves(group);
  // Both the address and the old signature key must belong to one leaf that is in the group now.
  // The later checks compare against this leaf and not against what the request says about itself.
  const auto old = std::ranges::find_if(leaves, [&](const mls::LeafMember& l) {
    return l.member.address == r.address && to_hex(l.signature_key) == r.chiave_vecchia;
  });
  if (old == leaves.end()) co_return Result<void>{};
  const std::uint64_t now = engine.orologio->unix_ms();
  auto validated = mls::validate_richiesta_rientro(r, group.group.group_id(), old->member, old->signature_key,
                                                   participant.participant(), now);
  if (!validated) {
    gruppi::annota(fmt::format("richiesta di rientro scartata in {}: {}", r.group_id, validated.error()));
    co_return Result<void>{};
  }
  // A key already listed in chiavi_superate cannot be used to come back, even in a request that
  // validates.
  if (contains(loaded.info.chiavi_superate, to_hex(validated->signature_key))) {
    co_return Result<void>{};
  }
  QV_CO_TRY(auto verdict, co_await gruppi::verify_requester_device(engine, old->member, validated->member));
  if (verdict != gruppi::RequesterDeviceVerdict::Recognised) {
    gruppi::annota(fmt::format(
        "richiesta di rientro scartata in {}: il dispositivo non e attivo, o la persona non e in rubrica", r.group_id));
    co_return Result<void>{};
  }

  // The record again: the device check waited on the service.
  record = gruppi::load_group_info_locked(engine, r.group_id);
  // A fresh read is also needed because the first record was moved into open_group_state.
  if (!record) co_return std::unexpected(record.error());
  // Everything kept for this device is removed first, so a new request replaces the old one and a
  // device does not appear twice among those waiting.
  std::erase_if(record->richieste_rientro, [&](const auto& q) { return q.device == r.device; });
  std::erase_if(record->rientri_in_attesa, [&](const auto& w) { return w.richiesta.device == r.device; });
  std::erase(record->seconde_volte, r.device);
  const auto slot = engine.gruppi.rientri.slot_ms();
  const bool seconda_volta = gruppi::re_entered_lately(*record, r.device, now);
  // The automatic path needs both a device that has not re-entered lately and a known slot length;
  // if either is lacking, the request goes to a person below.
  if (!seconda_volta && slot) {
    // True when memoria_dal_ms is not set, or when it lies within seven days of now.
    const bool solo_scheda = !record->memoria_dal_ms || gruppi::within_seven_days(now, *record->memoria_dal_ms);
    const std::uint32_t posto =
        gruppi::reentry_turn(as_bytes(r.group_id), as_bytes(r.firma), r.address, r.device, mls::group_members(group),
                             mls::group_admins(group), participant.participant().identity().device);
    const protocol::RientroInAttesa waiting{r, now, posto, solo_scheda};
    record->rientri_in_attesa.push_back(waiting);
    // Saved before the check is scheduled, so the entry is already stored when the pass runs.
    // Without an executor it stays stored and no check is scheduled here.
    if (auto saved = gruppi::save_group_info_locked(engine, *record); !saved) co_return saved;
    if (const auto executor = *engine.runtime.lock()) {
      engine.gruppi.rientri.schedule_reentry_check(*executor, *engine.orologio, r.group_id,
                                                   gruppi::reentry_due_ms(waiting, *slot) - now,
                                                   [&engine] { return gruppi::automatic_reentry_pass(engine); });
    }
    co_return Result<void>{};
  }
  record->richieste_rientro.push_back(r);
  // Recorded together with the request, so the repeat is still known from the stored record after
  // the event has gone.
  if (seconda_volta) record->seconde_volte.push_back(r.device);
  if (auto saved = gruppi::save_group_info_locked(engine, *record); !saved) co_return saved;
  push_event(engine, eventi::GroupRientroChiesto{r.group_id, old->member.label, r.device.text(), seconda_volta});
  co_return Result<void>{};
}

}  // namespace qv::client
