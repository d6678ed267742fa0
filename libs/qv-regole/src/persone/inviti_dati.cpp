/*
 * Works out the state of issued invites and what follows from it. invite_state_at derives the
 * state from the stored data and a given time; sorting and the closing notes both rest on it,
 * while merge_invite_state brings in the data it reads from a new report.
 */
#include "qv/regole/persone/inviti_dati.hpp"

#include <algorithm>
#include <tuple>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {

// The order decides when several reasons apply: expiry, then the use limit, then closure. An
// invite has expired at exactly scadenza_ms, and a limit of 5 is reached at 5 uses. While the
// count is unknown the limit is ignored.
StatoInvito invite_state_at(const IssuedInviteState& invite, std::uint64_t now_ms) {
  if (invite.scadenza_ms && now_ms >= *invite.scadenza_ms) return StatoInvito::Scaduto;
  if (invite.limite_usi && invite.usi_noti && invite.usi >= *invite.limite_usi) return StatoInvito::Esaurito;
  if (invite.ancora_valido == false) return StatoInvito::Chiuso;
  return StatoInvito::Aperto;
}

IssuedInviteState merge_invite_state(const IssuedInviteState& stored, const ResocontoInvito& report) {
  IssuedInviteState merged = stored;
  // A limit or expiry the report leaves out keeps its stored value, but a missing use count
  // becomes a known 0.
  merged.scadenza_ms = report.scadenza_ms ? report.scadenza_ms : stored.scadenza_ms;
  merged.limite_usi = report.limite_usi ? report.limite_usi : stored.limite_usi;
  merged.usi_noti = true;
  merged.usi = report.usi.value_or(0);
  merged.ancora_valido = report.ancora_valido;
  return merged;
}

std::vector<IssuedInviteState> sort_issued_invites(std::vector<IssuedInviteState> invites, std::uint64_t now_ms) {
  std::ranges::stable_sort(invites, [now_ms](const auto& a, const auto& b) {
    bool a_open = invite_state_at(a, now_ms) == StatoInvito::Aperto;
    bool b_open = invite_state_at(b, now_ms) == StatoInvito::Aperto;
    // false sorts before true, so open invites come first. a and b are swapped for emesso_ms to
    // put the newest first: 200 before 100. The digest settles ties.
    return std::tuple(!a_open, b.emesso_ms, std::string_view(a.digest)) <
           std::tuple(!b_open, a.emesso_ms, std::string_view(b.digest));
  });
  return invites;
}

std::optional<std::string> invite_label_text(const IssuedInviteState& invite) {
  if (!invite.etichetta) return std::nullopt;
  auto trimmed = trim_where(*invite.etichetta, [](char32_t c) { return is_white_space(c) || c == 0x200B; });
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<std::string_view> closing_notes(const IssuedInviteState& invite, std::uint64_t now_ms) {
  if (invite_state_at(invite, now_ms) != StatoInvito::Aperto) return {kGiaChiuso};
  std::string_view uses = !invite.usi_noti ? kQuantiIgnoto
                          : invite.usi == 0 ? kQuantiNessuno
                          : invite.usi == 1 ? kQuantiUna
                                            : kQuantiMolte;
  return {uses, kNessunAvviso, kNonEUnBlocco, kAltriLink};
}

}  // namespace qv::regole
