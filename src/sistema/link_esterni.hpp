#pragma once
// A web address that the page tries to open goes to the user's browser only after the user
// says yes; one question at a time.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "sistema/guscio/indirizzi.hpp"

namespace qv::desktop {

// Shows the question for the address and, on yes, opens it in the browser; calls `chiusa`
// once the question is gone, whatever the answer.
using DomandaLink = std::function<void(std::string indirizzo, std::function<void()> chiusa)>;

void set_link_question(DomandaLink domanda);

// The question is asked for an https address with a host, no user or password, and no hidden
// characters, while no other question is open; otherwise why not (the reasons of
// `https_link_text`, "domanda_aperta", or "senza_domanda" before the question is installed).
std::expected<void, guscio::MotivoDelLink> open_external_link(std::string_view indirizzo);

// The main window's event that tells why a link it tried to open was not: {"motivo": reason}.
inline constexpr std::string_view kLinkRifiutato = "link-rifiutato";

inline constexpr std::string_view kDomandaLink = "Aprire questo indirizzo nel browser?";
inline constexpr std::string_view kAvvisoLink = "L'ha scritto qualcun altro: aprilo solo se sai dove porta.";
inline constexpr std::string_view kRispostaSi = "Si'";
inline constexpr std::string_view kRispostaNo = "No";

}  // namespace qv::desktop
