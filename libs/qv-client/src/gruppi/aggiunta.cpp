/*
 * Turns a list of usernames into new members of an MLS group. Key packages are gathered for
 * everyone first, and only if there are any is the group changed, saved and handed to the
 * transitions for delivery. An error up to that point ends the call, while trouble in sending the
 * name afterwards is only noted. add_group_devices expects the group operations lock to be held;
 * add_group_devices_logged takes it and also turns the people left out into an event.
 */
#include "gruppi/aggiunta.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/cambio.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/raccolta.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {
namespace {


// The store lock lasts for this one read and is released on return, so it is not held across a
// later co_await.
std::expected<std::string, ClientError> stored_name(Engine& engine, const std::string& group_id) {
  auto store = engine.store.lock();
  return load_group_info_bare(*store, group_id);
}

// None of its failures undoes the change, which stands already.
boost::asio::awaitable<void> tell_name(Engine& engine, MlsParticipant& participant, mls::GroupHandle& group,
                                       const std::string& group_id, const std::string& name,
                                       std::vector<protocol::MemberRef> recipients) {
  if (recipients.empty() || name.empty()) co_return;
  auto message = mls::encrypt_control_body(group, participant.participant(),
                                           mls::ControlloGruppo{mls::ControlloGruppo::Rinomina{name}});
  if (!message) {
    annota(fmt::format("il nome di {} non si e' sigillato: {}", group_id, message.error().text()));
    co_return;
  }
  // Encrypting moves the sender's ratchet forward, so the new state is stored before the message
  // leaves. Were it sent first and the save then failed, a group loaded again from the old state
  // could encrypt with the same key twice.
  if (auto kept = mls::save_group(participant.participant(), group); !kept) {
    annota(fmt::format("il nome di {} non si e' salvato: {}", group_id, kept.error().text()));
    co_return;
  }
  if (auto saved = save_mls_state_or_conflict(engine, participant); !saved) {
    annota(fmt::format("il nome di {} non si e' salvato: {}", group_id, error_text(saved.error())));
    co_return;
  }
  std::optional<std::string> uid;
  auto counts = co_await engine.gruppi.consegna->deliver_group_payload(
      engine, group_id, std::move(*message), std::move(recipients), std::move(uid),
      protocol::GroupMessageKind::Application, false);
  // An error here means the delivery as a whole failed; texts that are not empty mean it ran but
  // missed the recipients they name.
  if (!counts) {
    annota(fmt::format("il nome di {} non e' partito: {}", group_id, error_text(counts.error())));
  } else if (!counts->texts.empty()) {
    annota(fmt::format("il nome di {} non e' arrivato a: {}", group_id, fmt::join(counts->texts, "; ")));
  }
}

}  // namespace

// Finding nobody to add is not an error: the block with the commit is skipped and the caller still
// gets the group's record together with the people left out.
boost::asio::awaitable<Result<AddGroupDevicesOutcome>> add_group_devices(Engine& engine, std::string group_id,
                                                std::vector<std::string> usernames,
                                                std::optional<std::set<Uuid>> approved_devices) {
  QV_CO_TRY(auto ready, co_await open_group_for_change(engine, group_id));
  auto* participant = &ready.participant;
  auto* opened = &ready.opened;
  auto& group = opened->group;

  // The group's rule, its current devices and the approved set are all filled in before the first
  // gather_person_devices, which gets this object by reference and adds to it person by person.
  GiroDiAggiunta run{(*participant)->participant()};
  run.regola_solo_amministratori = mls::regole_of_group(group);
  for (const auto& m : mls::group_members(group)) run.group_member_devices.insert(m.device);
  run.approved_devices = approved_devices;
  for (const auto& username : usernames) {
    QV_CO_TRY_VOID(co_await gather_person_devices(run, engine, username));
  }
  AddGroupDevicesOutcome outcome;
  outcome.lasciati_fuori = std::move(run.left_out);
  for (auto& who : run.needs_update) {
    // Someone can be in both lists, and being accepted wins: with needs_update {a, b} and
    // accepted_usernames {a}, only b ends up in da_aggiornare.
    if (std::find(run.accepted_usernames.begin(), run.accepted_usernames.end(), who) == run.accepted_usernames.end()) {
      outcome.da_aggiornare.push_back(std::move(who));
    }
  }

  if (!run.key_packages_to_add.empty()) {
    // Token, epoch and member list are read before the add because the transition describes the
    // group as its present members know it. Afterwards group_members already includes the
    // newcomers.
    auto token = mls::group_delivery_token(group);
    if (!token) co_return std::unexpected(mls::to_client_error(token.error()));
    const std::uint64_t epoch = group.group.epoch();
    auto before = mls::group_members(group);
    auto added = mls::add_members_from_key_packages(group, (*participant)->participant(), run.key_packages_to_add);
    if (!added) {
      if (added.error().kind == mls::GroupLayerError::Kind::SoloAmministratoriAggiungono) {
        co_return std::unexpected(errore<Codice::aggiungono_solo_amministratori>());
      }
      co_return std::unexpected(mls::to_client_error(added.error()));
    }
    // Both sizes are checked before save_group, so a message that is too large ends the call with
    // nothing stored or sent.
    QV_CO_TRY_VOID(check_delivery_size(engine, group_id, protocol::GroupMessageKind::Commit, added->commit, group,
                   "il cambio di epoca"));
    QV_CO_TRY_VOID(check_delivery_size(engine, group_id, protocol::GroupMessageKind::Welcome, added->welcome, group,
                   "l'invito"));
    std::vector<protocol::MemberRef> newcomers;
    // The members are read from the changed group because the delivery needs full member
    // references, while devices_to_add is matched by device alone.
    for (const auto& m : mls::group_members(group)) {
      if (std::find(run.devices_to_add.begin(), run.devices_to_add.end(), m.device) != run.devices_to_add.end()) {
        newcomers.push_back(m);
      }
    }
    std::vector<std::string> riammessi = usernames;
    // Each newcomer device adds its address in placeholder form next to the names as given, so a
    // person with two new devices appears more than once.
    for (const auto& m : newcomers) riammessi.push_back(protocol::placeholder_username_for_address(m.address));
    if (auto kept = mls::save_group((*participant)->participant(), group); !kept) {
      co_return std::unexpected(mls::to_client_error(kept.error()));
    }
    // Newcomers are copied here, not moved, since tell_name still needs them after the commit.
    NuovaTransizione change{group_id,         epoch,     *token, std::move(added->commit), std::move(added->welcome),
                            std::move(before), newcomers, protocol::dopo_locale::Invito{std::move(riammessi)}};
    auto delivered = co_await commit_through_transitions(engine, **participant, group, std::move(change));
    if (!delivered) co_return std::unexpected(delivered.error().errore);
    // A successful commit can still have missed some recipients; these go into reports and do not
    // fail the call.
    push_undelivered_report(engine, UndeliveredKind::CambioDiEpoca, delivered->commit, "il cambio di epoca");
    push_undelivered_report(engine, UndeliveredKind::InvitoAlGruppo, delivered->welcome, "l'invito al gruppo");
    QV_CO_TRY(auto name, stored_name(engine, group_id));
    co_await tell_name(engine, **participant, group, group_id, name, std::move(newcomers));
  }
  // Read outside the block above because the record needs the name even when nobody was added.
  QV_CO_TRY(auto name, stored_name(engine, group_id));
  QV_CO_TRY(auto info, group_info_for_mls_group_locked(engine, group, name));
  outcome.gruppo = std::move(info);
  // With approved devices given, the events are left out but da_aggiornare is still returned.
  if (!approved_devices) {
    for (const auto& who : outcome.da_aggiornare) push_event(engine, eventi::GroupDeveAggiornare{group_id, name, who});
  }
  co_return outcome;
}

void report_left_out_devices(Engine& engine, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  // All texts are joined into one event, so a large addition does not raise one per person.
  const auto e = errore<Codice::dispositivi_lasciati_fuori>(fmt::format("{}", fmt::join(texts, "; ")));
  push_event(engine, eventi::Errore{errore_dell_evento(e)});
}

boost::asio::awaitable<std::expected<AggiuntaRiferita, ClientError>> add_group_devices_logged(
    Engine& engine, std::string group_id, std::vector<std::string> usernames) {
  // Held until the coroutine ends, so the report below is also sent under the lock.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  // Stays empty, which means no limit on devices and that people who must update are announced.
  std::optional<std::set<Uuid>> approved;
  QV_CO_TRY(auto added, co_await add_group_devices(engine, std::move(group_id), std::move(usernames),
                        std::move(approved)));
  report_left_out_devices(engine, added.lasciati_fuori);
  co_return AggiuntaRiferita{std::move(added.gruppo), std::move(added.da_aggiornare)};
}

}  // namespace qv::client::gruppi
