/*
 * Makes invites and accepts those dictated as digits. A new invite starts with
 * create_access_invite, which registers a fresh key's digest with the service and lists it
 * locally; the key itself then goes into the invite text. For dictation, start_dictated_invite has
 * that text put in an envelope, posts it and leaves the digits in engine.contatti, where
 * cifre_da_dettare finds them again. On the other side, accetta_cifre_dettate checks the digits,
 * asks the service about a blinded point, opens the returned rows and passes the invite found to
 * accept_invite.
 */
#include "qv/client/facciata/inviti_dettati.hpp"

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/incolla.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/client/comune.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

// HTTP status for too many requests; start_dictated_invite turns it into an error of its own.
constexpr std::uint16_t kTroppeRichieste = 429;

// Maps the first-contact enum to the wire enum by name, not by number, so the two may be numbered
// differently. A value outside the enum falls to Contatto.
protocol::InvitoSpecie wire_specie(protocol::primo_contatto::InvitoSpecie specie) {
  switch (specie) {
    case protocol::primo_contatto::InvitoSpecie::Contatto: return protocol::InvitoSpecie::Contatto;
    case protocol::primo_contatto::InvitoSpecie::Collegamento: return protocol::InvitoSpecie::Collegamento;
    case protocol::primo_contatto::InvitoSpecie::Parole: return protocol::InvitoSpecie::Parole;
  }
  return protocol::InvitoSpecie::Contatto;
}

std::string key_digest(const SecretKey32& key) { return to_hex(crypto::sha256(key.expose())); }

}  // namespace

// Registration comes before the local list, so an invite the service refused is not listed. Only
// the hex SHA-256 digest of the random key is registered and listed; the key itself leaves through
// the return value alone, so the caller must put it in an invite text.
std::expected<SecretKey32, ClientError> create_access_invite(Client& client, std::optional<std::string> etichetta,
                                                             const AccessInviteOptions& options, std::uint64_t now_ms) {
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  SecretKey32 key(system_random().array<32>());
  const std::string digest = key_digest(key);
  Engine& engine = engine_of(client);
  auto registered = esecuzione::block_on(
      client.runtime(),
      trasporto::register_access_invite(
          *engine.net, {digest, etichetta, options.scade_ms, wire_specie(options.specie), options.usi_massimi},
          identity->address, identity->keys.signing_seed));
  if (!registered) return std::unexpected(client_error_from_api(registered.error()));

  // Load, append and save happen in one store entry, so an invite added meanwhile is not
  // overwritten.
  auto listed = store_entry(engine, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto given = load_inviti_dati(s);
    if (!given) return std::unexpected(given.error());
    given->push_back({digest, std::move(etichetta), now_ms, options.scade_ms, options.usi_massimi, options.specie, false});
    return save_inviti_dati(s, *given);
  });
  if (!listed) return std::unexpected(listed.error());
  return key;
}

std::expected<std::string, ClientError> write_own_invite_text(Client& client, std::string_view name,
                                                              std::string chiave_accesso, std::uint64_t expires_at_ms) {
  auto cleaned = facciata::nome_dell_invito(name);
  if (!cleaned) return std::unexpected(cleaned.error());
  auto nostra = own_account_key(client);
  if (!nostra) return std::unexpected(nostra.error());
  std::string display_name = std::move(*cleaned);
  // A name that is empty after cleaning is replaced by the profile's name, and stays empty if the
  // profile has none.
  if (display_name.empty()) {
    auto profilo = own_profile(client);
    if (!profilo) return std::unexpected(profilo.error());
    display_name = profilo->value_or("");
  }
  return protocol::invite_to_text(
      {nostra->address, nostra->identity, std::move(display_name), "", expires_at_ms, std::move(chiave_accesso)});
}

std::expected<std::string, ClientError> start_dictated_invite(Client& client, std::string_view name, std::uint64_t now_ms) {
  if (auto readable = check_utf8(name); !readable) return std::unexpected(readable.error());
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  // The key gets one use and expires after kVitaDettatoMs, while the text below carries its own
  // expiry from kVitaTestoInvitoMs.
  const AccessInviteOptions options{saturating_add(now_ms, kVitaDettatoMs), 1,
                                    protocol::primo_contatto::InvitoSpecie::Parole};
  auto key = create_access_invite(client, std::nullopt, options, now_ms);
  if (!key) return std::unexpected(key.error());
  auto nostra = own_account_key(client);
  if (!nostra) return std::unexpected(nostra.error());
  // Dictated aloud, the name is only the one the user gave, bounded by the envelope it goes in.
  const std::string invite_text =
      protocol::invite_to_text({nostra->address, nostra->identity, std::string(regole::trim_white_space(name)), "",
                                saturating_add(now_ms, kVitaTestoInvitoMs), to_hex(key->expose())});

  Engine& engine = engine_of(client);
  // Stamped with the engine's clock, the one current_dictation is asked with later, and not with
  // the caller's now_ms.
  auto dettato = engine.contatti.new_dictation(key_digest(*key), invite_text, engine.orologio->unix_ms());
  if (!dettato) return std::unexpected(dettato.error());
  auto posted = esecuzione::block_on(client.runtime(),
                                     trasporto::post_dictated_invite(*engine.net, dettato->id, dettato->busta,
                                                                     identity->address, identity->keys.signing_seed,
                                                                     kVitaDettatoMs));
  if (!posted) {
    // The dictation was recorded before posting; left in place, it would let cifre_da_dettare
    // offer digits whose posting failed.
    engine.contatti.remove_dictation(dettato->id);
    const auto& e = posted.error();
    if (e.kind == trasporto::ErroreApi::Kind::Server && e.status == kTroppeRichieste) {
      return std::unexpected(errore<Codice::tetto_dei_dettati>(e.testo));
    }
    return std::unexpected(client_error_from_api(e));
  }
  return std::move(dettato->cifre);
}

std::expected<CifreDaDettare, ClientError> cifre_da_dettare(Client& client, std::string_view name,
                                                            std::uint64_t now_ms) {
  Engine& engine = engine_of(client);
  // A dictation that is still open is offered again with its own digits and expiry, and name is
  // then not used.
  if (auto open = engine.contatti.current_dictation(engine.orologio->unix_ms(), kMargineDettatoMs)) {
    return build_cifre_da_dettare(open->cifre, open->scade_ms);
  }
  if (auto started = start_dictated_invite(client, name, now_ms); !started) return std::unexpected(started.error());
  // Asked with no margin this time, since the dictation has only just been made. It can still be
  // missing, and then the answer is invito_rifiutato.
  auto open = engine.contatti.current_dictation(engine.orologio->unix_ms(), 0);
  if (!open) return std::unexpected(errore<Codice::invito_rifiutato>(std::string(kCifreScaduteSubito), false));
  return build_cifre_da_dettare(open->cifre, open->scade_ms);
}

std::expected<std::string, ClientError> accetta_cifre_dettate(Client& client, std::string_view testo,
                                                              std::uint64_t now_ms) {
  Engine& engine = engine_of(client);
  // A code remembered from an earlier try goes straight to accept_invite, without asking the
  // service for rows again. It is forgotten only once the invite is accepted, so a failed try can
  // be repeated.
  if (auto ricordato = engine.contatti.recall_dictated_code(testo, engine.orologio->unix_ms())) {
    auto accepted = accept_invite(client, *ricordato, now_ms, 0);
    if (accepted) engine.contatti.forget_dictated_code();
    return accepted;
  }
  const std::string cifre = regole::ascii_digits(testo);
  std::optional<Accecato> accecato;
  // The Damm check digit catches a single wrong digit or two swapped neighbours here, before any
  // request is made.
  if (damm_nine_digits_ok(cifre)) accecato = blind_dictated_digits(cifre);
  if (!accecato) {
    // The text as typed, not just its digits, decides the error: nine digits give CifraNonTorna,
    // three words VersionePrecedente, and anything else NonSonoNove.
    switch (classify_dictated_code(testo)) {
      case CodiceDigitato::NoveCifre: return std::unexpected(dictated_code_error(CifreNonAprono::CifraNonTorna));
      case CodiceDigitato::TreParole: return std::unexpected(dictated_code_error(CifreNonAprono::VersionePrecedente));
      case CodiceDigitato::Nessuno: break;
    }
    return std::unexpected(dictated_code_error(CifreNonAprono::NonSonoNove));
  }
  // The service is sent the blinded point in hex, not the digits; accecato->r stays here and is
  // needed to unblind the rows.
  auto risposta =
      esecuzione::block_on(client.runtime(), trasporto::evaluate_dictated_point(*engine.net, to_hex(accecato->punto)));
  if (!risposta) return std::unexpected(client_error_from_api(risposta.error()));
  // An empty answer is explained in a fixed order: mute 1 and esaurite 2 give
  // dettato_nessuna_risposta, mute 0 and esaurite 2 give dettato_tentativi_esauriti, and both 0
  // give dettato_nessuno_detta.
  if (risposta->righe.empty()) {
    if (risposta->mute != 0) return std::unexpected(errore<Codice::dettato_nessuna_risposta>());
    if (risposta->esaurite != 0) return std::unexpected(errore<Codice::dettato_tentativi_esauriti>());
    return std::unexpected(errore<Codice::dettato_nessuno_detta>());
  }
  auto aperto = open_dictated_rows(testo, unblind_dictated_rows(accecato->r, std::move(risposta->righe)));
  if (const auto* kind = std::get_if<CifreNonAprono>(&aperto)) return std::unexpected(dictated_code_error(*kind));
  const std::string& invito = std::get<std::string>(aperto);
  auto accepted = accept_invite(client, invito, now_ms, 0);
  // On contatto_reciso the opened invite is kept, so that the same code entered again can be
  // answered by recall_dictated_code above. Other errors do not keep it.
  if (!accepted && accepted.error().codice() == Codice::contatto_reciso) {
    engine.contatti.remember_dictated_code(testo, invito, engine.orologio->unix_ms());
  }
  return accepted;
}

std::expected<std::string, ClientError> plain_invite_text(Client& client, std::string_view name,
                                                          std::uint64_t now_ms) {
  // The name is checked first, so a bad one does not leave a registered invite behind.
  if (auto readable = facciata::nome_dell_invito(name); !readable) return std::unexpected(readable.error());
  auto key = create_access_invite(client, std::nullopt, AccessInviteOptions{}, now_ms);
  if (!key) return std::unexpected(key.error());
  return write_own_invite_text(client, name, to_hex(key->expose()), saturating_add(now_ms, kVitaTestoInvitoMs));
}

std::expected<std::string, ClientError> invito_revocabile(Client& client, std::string_view name,
                                                          std::optional<std::string> etichetta,
                                                          std::optional<std::uint64_t> durata_ms,
                                                          std::optional<std::uint32_t> usi_massimi,
                                                          std::uint64_t now_ms) {
  if (auto readable = facciata::nome_dell_invito(name); !readable) return std::unexpected(readable.error());
  if (auto readable = check_utf8(etichetta.value_or("")); !readable) return std::unexpected(readable.error());
  // A missing duration becomes kVitaTestoInvitoMs. The same moment goes to the service and into
  // the text: now 1000 and duration 500 give 1500 in both.
  const AccessInviteOptions options{saturating_add(now_ms, durata_ms.value_or(kVitaTestoInvitoMs)), usi_massimi};
  auto key = create_access_invite(client, std::move(etichetta), options, now_ms);
  if (!key) return std::unexpected(key.error());
  return write_own_invite_text(client, name, to_hex(key->expose()), *options.scade_ms);
}

}  // namespace qv::client
