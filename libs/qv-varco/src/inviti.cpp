/*
 * Prepares invites for display: a link with its QR squares, the lookup of one given invite by
 * digest, and the list items with state, time left and button. A stored invite first becomes an
 * IssuedInviteState, is merged with live data or sorted with the others, and ends in
 * invite_link_item. The current time is passed in, so all the items of one list are judged at the
 * same instant.
 */
#include "qv/varco/inviti.hpp"

#include <algorithm>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/facciata/testi_cifre.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/regole/persone/inviti_dati.hpp"
#include "qv/regole/quadretto/quadretto.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::varco {

namespace {

constexpr std::uint64_t kOra = 3'600'000;
constexpr std::uint64_t kGiorno = 86'400'000;

// Any number other than 1 or 2, 0 included, reads as "contatto".
std::string_view specie_text(std::uint8_t tipo) {
  switch (tipo) {
    case 1: return "collegamento";
    case 2: return "parole";
    default: return "contatto";
  }
}

// There is no default case, so a compiler that checks enum switches can point out a new state;
// until it is handled, it would read as "aperto".
std::string_view stato_text(regole::StatoInvito stato) {
  switch (stato) {
    case regole::StatoInvito::Scaduto: return "scaduto";
    case regole::StatoInvito::Esaurito: return "esaurito";
    case regole::StatoInvito::Chiuso: return "reciso";
    case regole::StatoInvito::Aperto: break;
  }
  return "aperto";
}

// Capitals are refused because the digest is later compared byte for byte with the stored ones.
bool is_lower_hex_digest(std::string_view digest) {
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::expected<LinkWithQr, Guaio> link_quadretto(std::string_view link, bool chiave_dell_account) {
  LinkWithQr out;
  out.link = protocol::link_to_web_url(link);
  // The code is drawn from out.link, the web form, not from the argument, so the picture and the
  // text lead to the same place. A failed encoding is reported as a link that is too long.
  auto qr = regole::encode_qr(out.link, regole::LivelloQr::M);
  if (!qr) return std::unexpected(guaio_from_text(std::string(kLinkTroppoLungo)));
  out.quadretto.lato = static_cast<std::uint32_t>(qr->moduli.size());
  for (const auto& riga : qr->moduli) {
    auto& testo = out.quadretto.righe.emplace_back();
    testo.reserve(riga.size());
    // One character per square, '1' for dark, so each string is as long as its row of modules.
    for (bool scuro : riga) testo.push_back(scuro ? '1' : '0');
  }
  out.chiave_dell_account = chiave_dell_account;
  return out;
}

std::expected<client::InvitoDato, Guaio> invite_link_by_digest(
    const std::expected<std::vector<client::InvitoDato>, client::ClientError>& dati, std::string_view digest) {
  if (!is_lower_hex_digest(digest)) return std::unexpected(guaio_from_text(std::string(kDigestMalformato)));
  if (!dati) return std::unexpected(guaio_from_client_error(dati.error()));
  auto it = std::find_if(dati->begin(), dati->end(), [&](const client::InvitoDato& d) { return d.digest == digest; });
  if (it == dati->end()) return std::unexpected(guaio_from_text(std::string(kDigestSconosciuto)));
  return *it;
}

regole::IssuedInviteState invite_state_of_given(const client::InvitoDato& dato) {
  regole::IssuedInviteState s;
  s.scadenza_ms = dato.scade_ms;
  s.digest = dato.digest;
  s.etichetta = dato.etichetta;
  s.limite_usi = dato.usi_massimi;
  s.emesso_ms = dato.emesso_ms;
  // The numeric values of specie must match the 1 and 2 that specie_text reads.
  s.tipo = static_cast<std::uint8_t>(dato.specie);
  return s;
}

InviteLinkItem invite_link_item(const regole::IssuedInviteState& s, std::uint64_t now_ms, bool porta) {
  InviteLinkItem item;
  const auto stato = regole::invite_state_at(s, now_ms);
  const bool aperto = stato == regole::StatoInvito::Aperto;
  std::optional<std::string_view> unita;
  // An expiry equal to now or past gets no unit. The test also guards the unsigned subtraction,
  // which would otherwise wrap to a huge remainder.
  if (s.scadenza_ms && *s.scadenza_ms > now_ms) {
    const std::uint64_t resto = *s.scadenza_ms - now_ms;
    if (resto < kOra) {
      unita = "entro_un_ora";
    } else if (resto < kGiorno) {
      unita = "ore";
      // Whole units, rounded down: 5,400,000 ms left is "ore" with 1, and exactly 86,400,000 ms is
      // already "giorni" with 1. Under an hour no number is given.
      item.fra = resto / kOra;
    } else {
      unita = "giorni";
      item.fra = resto / kGiorno;
    }
  }
  item.digest = s.digest;
  if (auto etichetta = regole::invite_label_text(s)) item.titolo = regole::clean_visible_text(*etichetta);
  item.emesso_ms = s.emesso_ms;
  item.specie = specie_text(s.tipo);
  item.stato = stato_text(stato);
  // Left unset when the uses aren't known, so that unknown differs from a known zero.
  if (s.usi_noti) item.entrati = s.usi;
  // An invite that is used up or closed before its time shows no closing unit, even with time
  // left.
  if (aperto && unita) item.chiude = std::string(*unita);
  item.bottone = aperto ? "recidi" : "togli";
  item.porta = porta;
  for (auto punto : regole::closing_notes(s, now_ms)) item.punti.emplace_back(punto);
  return item;
}

// The live figures are merged in before the item is built, so state, button and notes all follow
// from the merged state.
InviteLinkItem invite_item_with_state(const client::InvitoDato& dato, const InviteLiveState& vivo, std::uint64_t now_ms) {
  const auto stato = regole::merge_invite_state(
      invite_state_of_given(dato), regole::ResocontoInvito{vivo.scade_ms, vivo.usi_massimi, vivo.entrati, vivo.attivo});
  return invite_link_item(stato, now_ms, dato.porta);
}

std::vector<InviteLinkItem> invite_link_items(const std::vector<client::InvitoDato>& dati, std::uint64_t now_ms) {
  std::vector<regole::IssuedInviteState> stati;
  // These views point into dati, which outlives the loop, and not into stati, which is moved away
  // into the sort.
  std::vector<std::string_view> porte;
  for (const auto& d : dati) {
    stati.push_back(invite_state_of_given(d));
    if (d.porta) porte.push_back(d.digest);
  }
  std::vector<InviteLinkItem> items;
  for (const auto& s : regole::sort_issued_invites(std::move(stati), now_ms)) {
    // IssuedInviteState doesn't receive porta and sorting changes the places, so the flag is found
    // again by digest rather than by position.
    const bool porta = std::find(porte.begin(), porte.end(), s.digest) != porte.end();
    items.push_back(invite_link_item(s, now_ms, porta));
  }
  return items;
}

CifreView cifre_view(const client::CifreDaDettare& cifre, std::uint32_t tentativi) {
  CifreView v{cifre.cifre, cifre.compitate, {}, cifre.scade_ms, tentativi};
  for (const auto& g : cifre.gruppi) v.gruppi.push_back({g.cifre, g.compitate});
  return v;
}

}  // namespace qv::varco
