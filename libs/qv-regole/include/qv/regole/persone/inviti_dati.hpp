/*
 * Models an issued invite as a stored record and a separate service report, which
 * merge_invite_state combines into a new record without changing either input. State, sorting and
 * closing notes depend on the moment, so the caller passes it in as now_ms.
 */
#pragma once
// The invites the user gave out: their state, order, label and closing notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regole {

struct IssuedInviteState {
  std::optional<std::uint64_t> scadenza_ms;
  std::string digest;
  std::optional<std::string> etichetta;
  std::optional<std::uint32_t> limite_usi;
  // Tells an unknown count from a real zero: a fresh record has usi 0 with this flag false.
  bool usi_noti = false;
  std::uint32_t usi = 0;
  std::uint64_t emesso_ms = 0;
  std::uint8_t tipo = 0;
  // Three-valued: testing the optional itself asks only whether an answer exists, so a held false
  // still tests true.
  std::optional<bool> ancora_valido;
  bool operator==(const IssuedInviteState&) const = default;
};

// What the service reports of an invite.
struct ResocontoInvito {
  std::optional<std::uint64_t> scadenza_ms;
  std::optional<std::uint32_t> limite_usi;
  // Empty is distinct from a reported 0.
  std::optional<std::uint32_t> usi;
  std::optional<bool> ancora_valido;
};

enum class StatoInvito : std::uint8_t { Scaduto, Esaurito, Chiuso, Aperto };

inline constexpr std::string_view kQuantiIgnoto = "quanti_ignoto";
inline constexpr std::string_view kQuantiNessuno = "quanti_nessuno";
inline constexpr std::string_view kQuantiUna = "quanti_una";
inline constexpr std::string_view kQuantiMolte = "quanti_molte";
inline constexpr std::string_view kNessunAvviso = "nessun_avviso";
inline constexpr std::string_view kNonEUnBlocco = "non_e_un_blocco";
inline constexpr std::string_view kAltriLink = "altri_link";
inline constexpr std::string_view kGiaChiuso = "gia_chiuso";

StatoInvito invite_state_at(const IssuedInviteState& invite, std::uint64_t now_ms);
IssuedInviteState merge_invite_state(const IssuedInviteState& stored, const ResocontoInvito& report);
// Taken by value, so the caller's list keeps its order unless it is moved in.
std::vector<IssuedInviteState> sort_issued_invites(std::vector<IssuedInviteState> invites, std::uint64_t now_ms);
std::optional<std::string> invite_label_text(const IssuedInviteState& invite);
std::vector<std::string_view> closing_notes(const IssuedInviteState& invite, std::uint64_t now_ms);

}  // namespace qv::regole
