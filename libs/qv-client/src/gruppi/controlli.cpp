/*
 * Applies group controls to the store and sends this device's own. Sending runs under the group
 * operations lock: the control is encrypted, then applied locally under the store mutex, and after
 * the mutex is released the events are queued and the message goes out to the members. Applying is
 * one visit over the control's alternatives, which writes first and appends events after, and
 * hands back an image that was taken away so that the caller can drop it. Deleting a message is a
 * thin wrapper that builds the control and sends it by the same path.
 */
#include "gruppi/controlli.hpp"

#include <algorithm>

#include "gruppi/chiamate_nel_registro.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/albero.hpp"
#include "gruppi/avvisi_di_gruppo.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/gesto.hpp"
#include "gruppi/invio_di_gruppo.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi {
namespace {

using Controllo = mls::ControlloGruppo;

constexpr std::string_view passo_text(mls::PassoChiamata passo) {
  switch (passo) {
    case mls::PassoChiamata::Apre: return "apre";
    case mls::PassoChiamata::Entro: return "entro";
    case mls::PassoChiamata::Esco: return "esco";
  }
  // Reached only by a value outside the three cases, which is then reported as an opening.
  return "apre";
}

// Looks at the first `kCapacitaGuardate` entries at most, so the work stays bounded however long
// the list is. With 20 entries and a limit of 16, a name in 17th place is not found. The result is
// compared with this shortened end, not with `capacita.end()`, because `find` returns the end it
// was given.
bool lists_capability(const std::vector<std::string>& capacita, std::string_view what) {
  const auto end = capacita.begin() + static_cast<std::ptrdiff_t>(std::min(capacita.size(), kCapacitaGuardate));
  return std::find(capacita.begin(), end, what) != end;
}

Result<void> stored(store::Result<void> done) {
  if (!done) return std::unexpected(client_error_from_store(done.error()));
  return {};
}

}  // namespace

// Stops at the first error and returns it. An event is appended after its branch's writes have
// succeeded, so a failed control adds none. No transaction is opened here: a caller that needs
// several writes to stand or fall together has to begin one.
std::expected<void, ClientError> apply_group_control(store::Store& store, const ControlloApplicato& at,
                                                     const Controllo& control, std::vector<ClientEvent>& events,
                                                     std::optional<protocol::AttachmentRef>& replaced_image) {
  const auto now = static_cast<std::int64_t>(at.now_ms);
  return std::visit(
      [&](const auto& c) -> Result<void> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Controllo::Reazione>) {
          if (auto done = stored(store::group_reaction_put(store, at.group_id, c.target, at.who, c.emoji, now)); !done) {
            return done;
          }
          events.push_back(eventi::GroupReaction{at.group_id, c.target, at.who, c.emoji});
        } else if constexpr (std::is_same_v<C, Controllo::EliminaMessaggio>) {
          auto deleted = client_result(
              store::group_message_delete_for_everyone<CodiceDelMessaggioDiGruppo>(store, at.group_id, c.target, at.who));
          if (!deleted) return std::unexpected(deleted.error());
          // An empty result is a success in which no message was deleted, so there is no event for
          // it.
          if (*deleted) events.push_back(eventi::GroupMessageDeleted{at.group_id, c.target, (*deleted)->id});
        } else if constexpr (std::is_same_v<C, Controllo::Immagine>) {
          // The old image has to be read before `apply_tree_changes` puts the new one in the
          // record, or there would be nothing left to compare with.
          auto old = group_image_of_record(store, at.group_id);
          if (!old) return std::unexpected(old.error());
          auto name = load_group_info_bare(store, at.group_id);
          if (!name) return std::unexpected(name.error());
          auto applied = apply_tree_changes(store, at.participant, at.group, *name, c.allegato, at.now_ms);
          if (!applied) return std::unexpected(applied.error());
          // With image A in the record, a control carrying B or no image hands back A. One
          // carrying A again hands back nothing, so an image still in use is not dropped.
          if (*old && (!c.allegato || c.allegato->id != (*old)->id)) replaced_image = std::move(*old);
          events.push_back(eventi::GroupChanged{at.group_id, mls::group_members(at.group).size(), at.group.group.epoch()});
        } else if constexpr (std::is_same_v<C, Controllo::Voto>) {
          if (auto done = stored(store::group_vote_put(store, at.group_id, c.target, at.who, c.scelte, now)); !done) {
            return done;
          }
          events.push_back(eventi::GroupVote{at.group_id, c.target, at.who});
        } else if constexpr (std::is_same_v<C, Controllo::Chiamata>) {
          auto record = load_group_info(store, at.group_id, at.now_ms);
          if (!record) return std::unexpected(record.error());
          // While the record has `richiesta_da` set, the call is neither filed nor announced, and
          // the control still counts as applied.
          if (record->richiesta_da) return {};
          // Joining and leaving a call give just the event below. An opening is filed as heard
          // when it came from elsewhere, which includes another device with this same label: that
          // is why the label is compared again for the entry.
          if (c.passo == mls::PassoChiamata::Apre && !at.da_questo_dispositivo) {
            const ChiamataNelRegistro heard{at.group_id, c.call_id, PassoNelRegistro::Sentito, c.video,
                                            at.who == at.participant.participant().identity().label, at.now_ms,
                                            std::nullopt};
            if (auto filed = file_group_call(store, heard); !filed) return filed;
          }
          events.push_back(eventi::GroupCall{at.group_id, c.call_id, at.who, std::string(passo_text(c.passo)), c.video,
                                             lists_capability(c.capacita, "schermo-v1"),
                                             lists_capability(c.capacita, "browser")});
        } else if constexpr (std::is_same_v<C, Controllo::Rinomina>) {
          // The record takes the new name before the notice is stored, and the event comes last,
          // so whoever handles it finds both in place.
          auto renamed = group_info_for_mls_group(store, at.participant, at.group, c.nome, at.now_ms);
          if (!renamed) return std::unexpected(renamed.error());
          auto kept = store_group_notice(store, at.group_id,
                                         {protocol::AvvisoDiGruppo::Tipo::Rinomina, at.who, c.nome},
                                         at.who == at.participant.participant().identity().label, at.now_ms);
          if (!kept) return std::unexpected(kept.error());
          events.push_back(eventi::GroupRenamed{at.group_id, c.nome, at.who});
        } else if constexpr (std::is_same_v<C, Controllo::Ignoto>) {
          // An unknown action is not an error to the caller: it changes nothing in the store, is
          // logged and shown as an event, and the visit ends in success.
          annota(esecuzione::Livello::Avviso, "azione di gruppo sconosciuta", {{"gruppo", at.group_id}});
          events.push_back(error_event(errore<Codice::azione_di_gruppo_sconosciuta>()));
        }
        return {};
      },
      control.value);
}

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> send_group_control(Engine& engine,
                                                                                    std::string group_id,
                                                                                    std::string what,
                                                                                    Controllo control) {
  // Held in a local until the coroutine ends, so the lock also covers the delivery and no other
  // holder can change the group between encryption and sending.
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  co_await advance_transitions_if_any(engine, group_id);
  const auto* chiamata = std::get_if<Controllo::Chiamata>(&control.value);
  // Of all the controls, just the opening of a call asks for a wake; joining, leaving, reactions
  // and the rest go out without it.
  const bool wake = chiamata && chiamata->passo == mls::PassoChiamata::Apre;
  QV_CO_TRY_VOID(update_group_info_locked(engine, group_id));
  // Encryption comes before the local change, so a control that cannot be encrypted is never
  // applied here. The callback takes `control` by reference, and the same object is applied below.
  auto gesture = encrypt_group_gesture(engine, group_id, [&](MlsParticipant& participant, GruppoAperto& opened)
                                                             -> std::expected<Bytes, ClientError> {
    auto encrypted = mls::encrypt_group_body(opened.group, participant.participant(), "", std::nullopt, "", control,
                                             std::nullopt);
    if (!encrypted) return std::unexpected(mls::to_client_error(encrypted.error()));
    return std::move(*encrypted);
  });
  if (!gesture) co_return std::unexpected(gesture.error());

  std::vector<ClientEvent> events;
  std::optional<protocol::AttachmentRef> replaced;
  {
    // `at` refers to the group and participant inside `gesture`, which must outlive it. The final
    // `true` marks the control as this device's own, which keeps its call opening from being filed
    // as heard.
    const ControlloApplicato at{group_id, gesture->group.group, *gesture->participant,
                                gesture->participant->participant().identity().label, engine.orologio->unix_ms(), true};
    // The block ends the store lock before the media is dropped, the events are queued and the
    // delivery is awaited; a mutex held across that wait would block other users of the store.
    auto store = engine.store.lock();
    QV_CO_TRY_VOID(apply_group_control(*store, at, control, events, replaced));
  }
  // The result is ignored on purpose: a file that could not be dropped must not stop the delivery.
  if (replaced) (void)drop_media_if_unreferenced(engine, replaced->id);
  for (auto& e : events) push_event(engine, std::move(e));
  check_orphan_queue(engine);

  auto members = mls::group_members(gesture->group.group);
  std::optional<std::string> uid;
  co_return co_await deliver_to_members_reporting(engine, *engine.gruppi.consegna, group_id,
                                                  std::move(gesture->message), std::move(members), std::move(uid),
                                                  std::move(what), UndeliveredKind::MessaggioDiGruppo,
                                                  protocol::GroupMessageKind::Application, wake);
}

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> delete_group_message(Engine& engine,
                                                                                      std::string group_id,
                                                                                      std::string message_uid) {
  Controllo control{Controllo::EliminaMessaggio{std::move(message_uid)}};
  std::string what = "l'eliminazione";
  // The outcome is kept and returned after the check below, which runs even when sending failed,
  // because the deletion may already be in this device's store by then. The check is skipped if
  // the engine is already going away and `self` no longer locks.
  auto sent = co_await send_group_control(engine, std::move(group_id), std::move(what), std::move(control));
  // An attachment of the deleted message that still waited to go up is no one's now.
  if (auto shared = engine.self.lock()) check_waiting_attachments(std::move(shared));
  co_return sent;
}

}  // namespace qv::client::gruppi
