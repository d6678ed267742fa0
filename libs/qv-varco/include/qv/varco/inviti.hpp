#pragma once
// The invite links this account gave out, as the interface shows them: with their QR code,
// in a list, or one by one with what the service says of it now.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "qv/varco/viste_inviti.hpp"

namespace qv::client {
class ClientError;
struct CifreDaDettare;
struct InvitoDato;
}  // namespace qv::client

namespace qv::regole {
struct IssuedInviteState;
}

namespace qv::varco {

inline constexpr std::string_view kLinkTroppoLungo = "il link non sta in un quadretto";
inline constexpr std::string_view kDigestMalformato = "non e' il digest di un link dato";
inline constexpr std::string_view kDigestSconosciuto = "non e' un link dato da questo account";

// What the service says of one link now.
struct InviteLiveState {
  std::optional<std::uint64_t> scade_ms;
  std::optional<std::uint32_t> usi_massimi;
  std::uint32_t entrati = 0;
  bool attivo = false;
};

// The link's web form and its QR code at level M.
std::expected<LinkWithQr, Guaio> link_quadretto(std::string_view link, bool chiave_dell_account);

std::expected<client::InvitoDato, Guaio> invite_link_by_digest(
    const std::expected<std::vector<client::InvitoDato>, client::ClientError>& dati, std::string_view digest);

regole::IssuedInviteState invite_state_of_given(const client::InvitoDato& dato);
InviteLinkItem invite_link_item(const regole::IssuedInviteState& stato, std::uint64_t now_ms, bool porta);
InviteLinkItem invite_item_with_state(const client::InvitoDato& dato, const InviteLiveState& vivo, std::uint64_t now_ms);
// Open links first, then the newest; nothing is known of who came in.
std::vector<InviteLinkItem> invite_link_items(const std::vector<client::InvitoDato>& dati, std::uint64_t now_ms);

// The digits of an invite read aloud, with the attempts it records.
CifreView cifre_view(const client::CifreDaDettare& cifre, std::uint32_t tentativi);

}  // namespace qv::varco
