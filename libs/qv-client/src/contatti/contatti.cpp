/*
 * Forwards each call on Contatti to the free functions and the offer table that do the work,
 * passing in the piece of Stato they need. Offers of dictated invites sit in offerte_dettate and
 * the last typed code in ultimo_codice_dettato, so calls on the same Contatti see each other's
 * effects: answer_dictated_evaluation can only answer for an offer that new_dictation added
 * earlier.
 */
#include "qv/client/contatti.hpp"

#include "contatti/stato_dell_area.hpp"

namespace qv::client {

Contatti::Contatti() : stato_(std::make_unique<Stato>()) {}

// Defaulted here, where Stato is a complete type, because unique_ptr needs that to delete it.
Contatti::~Contatti() = default;

std::expected<NuovoDettato, ClientError> Contatti::new_dictation(std::string digest, std::string_view invite_text,
                                                                 std::uint64_t now_ms, RandomSource& random) {
  // The full qualification matters: a bare new_dictation would find this member first and hide the
  // free function.
  return ::qv::client::new_dictation(stato_->offerte_dettate, std::move(digest), invite_text, now_ms, random);
}

std::optional<CifreInCorso> Contatti::current_dictation(std::uint64_t now_ms, std::uint64_t least_left_ms) {
  return stato_->offerte_dettate.current_dictation(now_ms, least_left_ms);
}

std::optional<std::uint32_t> Contatti::dictation_attempts_left(std::uint64_t now_ms) {
  return stato_->offerte_dettate.dictation_attempts_left(now_ms);
}

void Contatti::remove_dictation(std::string_view id) { stato_->offerte_dettate.remove_dictation(id); }

protocol::ClientFrame::CodiceValutato Contatti::answer_dictated_evaluation(const protocol::ServerFrame::ValutaCodice& frame,
                                                                         std::uint64_t now_ms) {
  return ::qv::client::answer_dictated_evaluation(stato_->offerte_dettate, frame, now_ms);
}

void Contatti::remember_dictated_code(std::string_view code, std::string invite_text, std::uint64_t now_ms) {
  ::qv::client::remember_dictated_code(stato_->ultimo_codice_dettato, code, std::move(invite_text), now_ms);
}

std::optional<std::string> Contatti::recall_dictated_code(std::string_view text, std::uint64_t now_ms) {
  return ::qv::client::recall_dictated_code(stato_->ultimo_codice_dettato, text, now_ms);
}

void Contatti::forget_dictated_code() { ::qv::client::forget_dictated_code(stato_->ultimo_codice_dettato); }

void Contatti::count_destroyed_severed(std::uint64_t quanti) { stato_->recisi_distrutti += quanti; }

}  // namespace qv::client
