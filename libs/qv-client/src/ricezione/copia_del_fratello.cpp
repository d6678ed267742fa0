#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "ricezione/copia_del_fratello.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/impostazioni_della_conversazione.hpp"
#include "ricezione/modifica.hpp"
#include "qv/client/storie.hpp"
#include "qv/protocol/uno_a_uno/fallback.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/messaggi/lapidi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

Result<std::optional<ClientEvent>> nothing_from_sibling() { return std::optional<ClientEvent>{}; }
Result<std::optional<ClientEvent>> event(ClientEvent e) { return std::optional<ClientEvent>(std::move(e)); }

store::Direzione side_of(bool outgoing) {
  return outgoing ? store::Direzione::SoloUscenti : store::Direzione::SoloEntranti;
}

Result<std::optional<ClientEvent>> write_copied_row(Engine& engine, store::Store& store, const protocol::IdentityAddress& to, std::string_view uid,
                       const B& body, std::span<const std::string> archive_recipients, std::uint64_t at_ms,
                       bool outgoing, bool own_time) {
  if (is_control_body(body) || is_sticker_of_another_type(body)) return nothing_from_sibling();
  std::optional<protocol::AttachmentRef> attachment;
  if (const auto* ref = protocol::body_attachment_ref(body)) attachment = *ref;
  store::NewMessage m = message_row_of_body(to, body, uid, attachment);
  if (!store::body_has_content(m.body, m.attachment.has_value(), m.speciale)) return nothing_from_sibling();
  m.outgoing = outgoing;
  m.at_ms = at_ms;
  m.state = std::string(outgoing ? store::kInviato : store::kRicevuto);
  auto expiry = message_expiry(store, to, at_ms);
  if (!expiry) return std::unexpected(expiry.error());
  if (*expiry) m.expires_at = static_cast<std::int64_t>(**expiry);
  m.archive_recipients.assign(archive_recipients.begin(), archive_recipients.end());
  // A call that carries its own time was registered by the device that had it; the local
  // register of removed calls must not hide it.
  store::StoreMessageFlags flags;
  flags.skip_removed_check = own_time && is_call_text(body);
  auto written = store::store_message(store, m, flags, engine.orologio->unix_ms());
  if (!written) return from_store(written.error());
  if (*written == 0) return nothing_from_sibling();
  return event(eventi::MessageSynced{protocol::address_to_text(to), m.body, at_ms, *written});
}

}  // namespace

Result<std::optional<ClientEvent>> apply_sibling_copy(Engine& engine, store::Store& store, const protocol::IdentityAddress& to, std::string_view uid,
                         const B& body, std::span<const std::string> archive_recipients, std::uint64_t at_ms,
                         bool outgoing, bool own_time) {
  auto own = store::identity_load(store);
  if (!own) return from_store(own.error());
  const std::string peer = protocol::address_to_text(to);
  const auto at = static_cast<std::int64_t>(at_ms);

  if (const auto* r = std::get_if<B::Reaction>(&body.value)) {
    if (auto put = store::put_reaction(store, to, r->target, as_bytes(own->username), r->emoji, at); !put) {
      return from_store(put.error());
    }
    return event(eventi::ReactionChanged{peer, r->target, own->username, r->emoji});
  }
  if (const auto* e = std::get_if<B::Edit>(&body.value)) {
    auto edited = apply_peer_edit(store, to, e->target, e->text, side_of(outgoing));
    if (!edited) return std::unexpected(edited.error());
    if (!*edited) return nothing_from_sibling();
    return event(eventi::MessageEdited{peer, e->target, e->text, **edited});
  }
  if (const auto* s = std::get_if<B::StatoConversazione>(&body.value)) {
    return apply_screenshot_flags(engine, store, to, s->niente_schermate_mio, s->niente_schermate_suo);
  }
  if (const auto* d = std::get_if<B::Elimina>(&body.value)) {
    auto erased = store::erase_message_by_uid(store, to, d->target, side_of(outgoing));
    if (!erased) return from_store(erased.error());
    if (!*erased) return nothing_from_sibling();
    return event(eventi::MessageDeleted{peer, d->target, **erased});
  }
  if (const auto* t = std::get_if<B::Timer>(&body.value)) {
    if (auto put = store::conversation_timer_put(store, to, t->seconds, at); !put) return from_store(put.error());
    return event(eventi::TimerChanged{peer, t->seconds, true});
  }
  if (const auto* n = std::get_if<B::NienteSchermate>(&body.value)) {
    if (auto set = store::niente_schermate_set(store, to, store::DiChi::Mio, n->attivo, at); !set) {
      return from_store(set.error());
    }
    auto flags = store::niente_schermate_get(store, to);
    if (!flags) return from_store(flags.error());
    return event(eventi::NienteSchermate{peer, flags->mio || flags->suo, flags->mio, flags->suo});
  }
  if (std::holds_alternative<B::SchermataFatta>(body.value)) {
    const protocol::RigaDiSistema riga{protocol::RigaDiSistema::SchermataFatta{outgoing}};
    if (auto row = store::insert_system_row(store, to, riga, at, std::nullopt); !row) return from_store(row.error());
    return event(eventi::SchermataFatta{peer, outgoing});
  }
  if (const auto* v = std::get_if<B::Visione>(&body.value); v && outgoing) {
    // Our own opening of the counterpart's view-once message, on another of our devices.
    return apply_own_view_opening(store, to, v->uid, v->rimaste, v->aperte);
  }
  if (const auto* w = std::get_if<B::Sfondo>(&body.value); w && outgoing) {
    return apply_shared_wallpaper(engine, store, to, uid, w->sfondo, w->versione, at_ms, true);
  }
  return write_copied_row(engine, store, to, uid, body, archive_recipients, at_ms, outgoing, own_time);
}

}  // namespace qv::client
