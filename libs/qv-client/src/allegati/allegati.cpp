/*
 * Answers the callers' questions about uploads from one locked registry, either through its free
 * functions or directly under its lock. Uploads are named by number, and results are copies, so
 * none of them points into the registry.
 */
#include "qv/client/allegati.hpp"

#include "allegati/stato_dell_area.hpp"

namespace qv::client {

Allegati::Allegati(const esecuzione::Orologio& orologio) : stato_(std::make_unique<Stato>(orologio)) {}

Allegati::~Allegati() = default;

// The counter is raised before use: with primo_numero 5000 it is set to 4999 and the first upload
// gets 5000.
void Allegati::open(std::uint64_t primo_numero) { stato_->caricamenti.lock()->ultimo_numero = primo_numero - 1; }

std::vector<TransferItem> Allegati::uploads_in_progress() { return list_uploads_in_progress(stato_->caricamenti); }

bool Allegati::upload_in_progress(std::string_view attachment_id) {
  return is_upload_in_progress(stato_->caricamenti, attachment_id);
}

// Empty both for an unknown number and for an upload that has no attachment id yet.
std::optional<std::string> Allegati::pending_upload_id_for(std::uint64_t numero) {
  auto c = stato_->caricamenti.lock();
  const auto it = c->in_corso.find(numero);
  if (it == c->in_corso.end()) return std::nullopt;
  return it->second.controllo->attachment_id;
}

EsitoAnnullamento Allegati::cancel_upload(std::uint64_t numero) {
  return ::qv::client::cancel_upload(stato_->caricamenti, numero);
}

std::expected<void, ClientError> Allegati::protect_ready_upload(std::uint64_t numero, bool protetto) {
  auto c = stato_->caricamenti.lock();
  const auto it = c->pronti.find(numero);
  // Refused once claimed: the claimer already holds a copy, which a change here would not reach.
  if (it == c->pronti.end() || it->second.preso) return std::unexpected(errore<Codice::caricato_sconosciuto>());
  it->second.allegato.protetto = protetto;
  return {};
}

std::optional<Caricato> Allegati::ready_upload(std::uint64_t numero) {
  auto c = stato_->caricamenti.lock();
  const auto it = c->pronti.find(numero);
  if (it == c->pronti.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::client
