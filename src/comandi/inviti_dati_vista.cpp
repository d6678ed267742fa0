/*
 * Turns the invites this account has given into the entries of a list. Each stored invite becomes
 * a state, which may have the service's live report merged over it, and the state at a given time
 * decides the words, the time left and the button of its entry. A single invite can also be looked
 * up by its digest. The caller passes the time in, so one list is judged at one instant.
 */
#include "comandi/inviti_dati_vista.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "comandi/corpo.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {
namespace {

constexpr std::uint64_t kOraMs = 3'600'000;
constexpr std::uint64_t kGiornoMs = 86'400'000;

// Aperto leaves the switch and shares the final return with any value outside the enum.
std::string_view word_of(regole::StatoInvito stato) {
  switch (stato) {
    case regole::StatoInvito::Scaduto: return "scaduto";
    case regole::StatoInvito::Esaurito: return "esaurito";
    case regole::StatoInvito::Chiuso: return "reciso";
    case regole::StatoInvito::Aperto: break;
  }
  return "aperto";
}

// The kind is a raw byte here, so an unknown number is also shown as "contatto".
std::string_view word_of_specie(std::uint8_t tipo) {
  switch (static_cast<protocol::primo_contatto::InvitoSpecie>(tipo)) {
    case protocol::primo_contatto::InvitoSpecie::Collegamento: return "collegamento";
    case protocol::primo_contatto::InvitoSpecie::Parole: return "parole";
    case protocol::primo_contatto::InvitoSpecie::Contatto: break;
  }
  return "contatto";
}

}  // namespace

regole::IssuedInviteState state_of_given(const qv::client::InvitoDato& dato) {
  regole::IssuedInviteState stato;
  stato.scadenza_ms = dato.scade_ms;
  stato.digest = dato.digest;
  stato.etichetta = dato.etichetta;
  stato.limite_usi = dato.usi_massimi;
  stato.emesso_ms = dato.emesso_ms;
  stato.tipo = static_cast<std::uint8_t>(dato.specie);
  return stato;
}

regole::IssuedInviteState with_live_state(const regole::IssuedInviteState& dato, const protocol::StatoInvitoResponse& vivo) {
  // The braces fill the report by position: expiry, use limit, uses, existence. Keep this order if
  // either side changes.
  return regole::merge_invite_state(dato, {vivo.scade_ms, vivo.usi_massimi, vivo.usi, vivo.esiste});
}

varco::Oggetto invite_link_item(const regole::IssuedInviteState& invito, std::uint64_t now_ms, bool porta) {
  const auto stato = regole::invite_state_at(invito, now_ms);
  const bool aperto = stato == regole::StatoInvito::Aperto;
  std::optional<std::string> chiude;
  std::uint64_t fra = 0;
  // With no expiry, or one already reached, chiude stays null and fra stays 0; the test also keeps
  // the unsigned subtraction from wrapping.
  if (invito.scadenza_ms && *invito.scadenza_ms > now_ms) {
    const std::uint64_t resta = *invito.scadenza_ms - now_ms;
    if (resta < kOraMs) {
      chiude = "entro_un_ora";
    } else if (resta < kGiornoMs) {
      chiude = "ore";
      // Whole units, rounded down: 90 minutes left is 5400000 / 3600000, so "ore" with 1, and 47
      // hours left is "giorni" with 1. Under an hour fra stays 0.
      fra = resta / kOraMs;
    } else {
      chiude = "giorni";
      fra = resta / kGiornoMs;
    }
  }
  std::optional<std::string> titolo;
  if (auto etichetta = regole::invite_label_text(invito)) titolo = regole::clean_visible_text(*etichetta);
  std::vector<std::string> punti;
  for (const auto punto : regole::closing_notes(invito, now_ms)) punti.emplace_back(punto);
  varco::Oggetto voce;
  // The count of entries is null until the uses are known, which differs from a known 0. An invite
  // that is not open sends chiude as null but may still carry a number in fra, so fra counts only
  // beside a chiude. Its button removes the entry ("togli") instead of severing the link
  // ("recidi").
  voce.text("digest", invito.digest)
      .text_or_null("titolo", titolo)
      .u64("emesso_ms", invito.emesso_ms)
      .text("specie", word_of_specie(invito.tipo))
      .text("stato", word_of(stato))
      .u64_or_null("entrati", invito.usi_noti ? std::optional<std::uint64_t>(invito.usi) : std::nullopt)
      .text_or_null("chiude", aperto ? chiude : std::nullopt)
      .u64("fra", fra)
      .text("bottone", aperto ? "recidi" : "togli")
      .flag("porta", porta)
      .texts("punti", punti);
  return voce;
}

std::expected<qv::client::InvitoDato, protocol::json::Value> invite_link_by_digest(qv::client::Client& motore,
                                                                                  std::string_view digest) {
  // Exactly 64 lowercase hex digits; uppercase is refused, and the list is not read for a
  // malformed digest.
  const bool hex = digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!hex) return std::unexpected(error_reply("non e' il digest di un link dato"));
  auto dati = qv::client::invites_given(motore);
  if (!dati) return std::unexpected(guaio_reply(guaio_from_client_error(dati.error())));
  const auto trovato = std::ranges::find(*dati, digest, &qv::client::InvitoDato::digest);
  if (trovato == dati->end()) return std::unexpected(error_reply("non e' un link dato da questo account"));
  return *trovato;
}

protocol::json::Value invite_link_items(const std::vector<qv::client::InvitoDato>& dati, std::uint64_t now_ms) {
  std::vector<regole::IssuedInviteState> stati;
  for (const auto& dato : dati) stati.push_back(state_of_given(dato));
  protocol::json::Value::Array voci;
  for (const auto& stato : regole::sort_issued_invites(std::move(stati), now_ms)) {
    // The sorted states do not carry porta, so it is found again in the original list by digest.
    const bool porta = std::ranges::any_of(dati, [&](const auto& d) { return d.porta && d.digest == stato.digest; });
    // An entry whose object yields no value is left out and the rest of the list still goes
    // through.
    if (auto voce = invite_link_item(stato, now_ms, porta).take()) voci.push_back(std::move(*voce));
  }
  return protocol::json::Value{std::move(voci)};
}

}  // namespace qv::desktop
