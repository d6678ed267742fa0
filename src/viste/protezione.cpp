/*
 * Keeps the reasons for holding the main window out of captures and switches the window when their
 * sum changes. Chat marks, the open chat, the hold and a share feed due_locked; decide_protection
 * compares that with what is applied and calls the window callback. The registry is told whether
 * protected items may be served. One non-recursive mutex covers all of it, and due_locked,
 * switch_on_locked and decide_protection expect it held. The callback runs under that lock, so it
 * must not call back into the same object.
 */
#include "viste/protezione.hpp"

namespace qv::desktop {

std::string group_chat_key(std::string_view group_id) { return "group:" + std::string(group_id); }

bool Protezione::due_locked() const {
  // Any one reason is enough. A marked chat counts only while it is the open one, and sempre_, set
  // from construction, outweighs the rest.
  return sempre_ || (aperta_ && protette_.contains(*aperta_)) || (registro_ && registro_->has_protected_of_open_chat()) ||
         trattenuta_ || condivisione_;
}

bool Protezione::chat_niente_schermate(std::string_view chiave) {
  std::lock_guard lock(mutex_);
  return protette_.contains(chiave);
}

bool Protezione::capture_protection_due() {
  std::lock_guard lock(mutex_);
  return due_locked();
}

template <class F>
CambioProtezione Protezione::change(F cambia) {
  std::lock_guard lock(mutex_);
  const bool prima = due_locked();
  cambia();
  const bool dopo = due_locked();
  if (prima == dopo) return CambioProtezione::Uguale;
  return dopo ? CambioProtezione::Accesa : CambioProtezione::Spenta;
}

CambioProtezione Protezione::mark_protected_chat(std::string_view chiave, bool attivo) {
  return change([&] {
    if (attivo) {
      protette_.emplace(chiave);
    } else if (auto it = protette_.find(chiave); it != protette_.end()) {
      protette_.erase(it);
    }
  });
}

namespace {

void apply(std::set<std::string, std::less<>>& protette, std::string chiave, bool attivo) {
  if (attivo) {
    protette.insert(std::move(chiave));
  } else {
    protette.erase(chiave);
  }
}

}  // namespace

CambioProtezione Protezione::apply_niente_schermate_events(std::span<const client::ClientEvent> eventi) {
  return change([&] {
    for (const auto& e : eventi) {
      if (const auto* n = std::get_if<client::eventi::NienteSchermate>(&e)) {
        apply(protette_, n->peer, n->attivo);
      } else if (const auto* g = std::get_if<client::eventi::GroupNienteSchermate>(&e)) {
        // The prefix keeps group ids apart from peer keys, which share the same set.
        apply(protette_, group_chat_key(g->group_id), g->attivo);
      }
    }
  });
}

std::expected<bool, std::string> Protezione::follow_engine_events(std::span<const client::ClientEvent> eventi,
                                                                 const InterruttoreFinestra& finestra) {
  (void)apply_niente_schermate_events(eventi);
  // The lock is released between the two steps; the decision reads the state afresh, so it does
  // not rely on the change reported by the first.
  return decisione_finestra_principale(Dopo::CambioDelleChat, finestra);
}

std::expected<bool, std::string> Protezione::decisione_finestra_principale(Dopo dopo,
                                                                          const InterruttoreFinestra& finestra) {
  std::lock_guard lock(mutex_);
  if (dopo == Dopo::Condivisione) {
    // Cleared first, so that the need is judged on the remaining reasons alone.
    condivisione_ = false;
    if (due_locked()) {
      if (auto acceso = switch_on_locked(finestra); !acceso) return std::unexpected(std::move(acceso).error());
      return true;
    }
    // With no reason left, this marks the exclusion as applied so that decide_protection really
    // switches the window off; it would otherwise return without calling it.
    applicata_ = true;
  }
  return decide_protection(finestra);
}

void Protezione::covered_by_share(bool esclusa) {
  std::lock_guard lock(mutex_);
  // Records the outcome without switching anything. While the exclusion was already applied, a
  // good cover does not erase an earlier finding that the system cannot exclude the window.
  if (!esclusa) {
    senza_esclusione_ = true;
  } else if (!applicata_) {
    senza_esclusione_ = false;
  }
  applicata_ = true;
  condivisione_ = true;
}

void Protezione::join_registry(std::shared_ptr<MediaProtetti> registro) {
  std::lock_guard lock(mutex_);
  registro_ = std::move(registro);
}

void Protezione::set_global_switch(bool acceso) {
  std::lock_guard lock(mutex_);
  sempre_ = acceso;
}

bool Protezione::applicata() {
  std::lock_guard lock(mutex_);
  return applicata_;
}

std::expected<void, std::string> Protezione::switch_on_locked(const InterruttoreFinestra& finestra) {
  auto acceso = finestra(true);
  // An answer of true means applied and items served; false means applied but items withheld; an
  // error means not applied and items dropped. After an error applicata_ is false, so the next
  // decision that needs the exclusion tries again.
  applicata_ = acceso.has_value();
  senza_esclusione_ = acceso && !*acceso;
  if (registro_) {
    registro_->set_protezione_attiva(applicata_ && !senza_esclusione_);
    if (!acceso) registro_->drop_protected_items();
  }
  if (!acceso) return std::unexpected(std::move(acceso).error());
  return {};
}

std::expected<bool, std::string> Protezione::decide_protection(const InterruttoreFinestra& finestra) {
  if (due_locked()) {
    if (!applicata_) {
      if (auto acceso = switch_on_locked(finestra); !acceso) return std::unexpected(std::move(acceso).error());
    } else if (registro_) {
      // Already applied: the window is left alone and only the registry's flag is refreshed.
      registro_->set_protezione_attiva(!senza_esclusione_);
    }
    return true;
  }
  if (applicata_) {
    // The registry stops serving protected items before the window becomes capturable.
    if (registro_) registro_->set_protezione_attiva(false);
    applicata_ = false;
    senza_esclusione_ = false;
    if (auto spento = finestra(false); !spento) return std::unexpected(std::move(spento).error());
  }
  return false;
}

void Protezione::show_page_media(const InterruttoreFinestra& finestra, const std::function<void()>& costruisci) {
  std::lock_guard lock(mutex_);
  if (registro_ && registro_->has_protected_of_open_chat()) {
    trattenuta_ = true;
    // The page is answered all the same: without the exclusion its protected items are gone.
    (void)decide_protection(finestra);
  }
  // Runs under the lock even when nothing is protected, so it must not call this object's locking
  // methods.
  costruisci();
}

std::expected<std::uint32_t, std::string> Protezione::open_conversation(std::optional<std::string> chiave,
                                                                        const InterruttoreFinestra& finestra) {
  std::lock_guard lock(mutex_);
  // The registry reads the key before the next line moves it away.
  if (registro_) registro_->set_open_chat(chiave);
  aperta_ = std::move(chiave);
  const std::uint32_t giro = ++giro_;
  // The old view may still be on screen, so an applied exclusion is held. With sempre_ off,
  // leaving a marked chat at generation 4 gives 5, and the hold keeps the exclusion needed until 5
  // is drawn.
  if (applicata_) trattenuta_ = true;
  if (due_locked()) {
    // On failure the open chat and the generation have already changed; the caller gets the error
    // instead of the number.
    if (auto acceso = switch_on_locked(finestra); !acceso) return std::unexpected(std::move(acceso).error());
  }
  return giro;
}

std::expected<bool, std::string> Protezione::view_drawn(std::uint32_t giro, const InterruttoreFinestra& finestra) {
  std::lock_guard lock(mutex_);
  // A late report of an older generation does not end the hold: with giro_ at 5, a drawn 4 changes
  // nothing here, though the exclusion is still decided again.
  if (giro == giro_ && !(registro_ && registro_->has_protected_of_open_chat())) trattenuta_ = false;
  auto deciso = decide_protection(finestra);
  if (!deciso) return deciso;
  return applicata_;
}

}  // namespace qv::desktop
