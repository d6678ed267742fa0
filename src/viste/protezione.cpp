#include "viste/protezione.hpp"

namespace qv::desktop {

std::string group_chat_key(std::string_view group_id) { return "group:" + std::string(group_id); }

bool Protezione::due_locked() const { return interruttore_ || (aperta_ && protette_.contains(*aperta_)); }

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

CambioProtezione Protezione::apply_niente_schermate_events(const std::vector<client::ClientEvent>& eventi) {
  return change([&] {
    for (const auto& e : eventi) {
      if (const auto* n = std::get_if<client::eventi::NienteSchermate>(&e)) apply(protette_, n->peer, n->attivo);
    }
  });
}

CambioProtezione Protezione::apply_niente_schermate_events(const std::vector<client::EventoDaSollevare>& eventi) {
  return change([&] {
    for (const auto& e : eventi) {
      if (const auto* n = std::get_if<client::eventi::GroupNienteSchermate>(&e)) {
        apply(protette_, group_chat_key(n->group_id), n->attivo);
      }
    }
  });
}

CambioProtezione Protezione::set_open_chat(std::optional<std::string> chiave) {
  return change([&] { aperta_ = std::move(chiave); });
}

void Protezione::set_global_switch(bool acceso) {
  std::lock_guard lock(mutex_);
  interruttore_ = acceso;
}

}  // namespace qv::desktop
