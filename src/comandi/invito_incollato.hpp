#pragma once
// A personal invite pasted by the user: its canonical text, taken from whatever form it came
// in, and what its preview shows.

#include <expected>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

inline constexpr std::size_t kMaxInvitoIncollato = 4096;

// "qv1:", "qv2:" or "qv3:" and printable ASCII; a group or device link is no invite.
[[nodiscard]] std::expected<std::string, qv::client::ClientError> extract_invite_text(std::string_view testo);

// {"impronta", "nome", "nome_istituzionale", "scade_ms"}: a name imitating the product or an
// institution is shown only as such.
varco::Oggetto invite_preview(const protocol::Invite& invito);

}  // namespace qv::desktop
