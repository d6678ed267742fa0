#pragma once
// A web address that the page tries to open goes to the user's browser only after the user
// says yes; one question at a time.

#include <functional>
#include <string>
#include <string_view>

namespace qv::desktop {

// Shows the question for the address and, on yes, opens it in the browser; calls `chiusa`
// once the question is gone, whatever the answer.
using DomandaLink = std::function<void(std::string indirizzo, std::function<void()> chiusa)>;

void set_link_question(DomandaLink domanda);

// True when the question was asked: an https address with a host, no user or password, and no
// hidden characters, while no other question is open.
bool open_external_link(std::string_view indirizzo);

inline constexpr std::string_view kDomandaLink = "Aprire questo indirizzo nel browser?";
inline constexpr std::string_view kAvvisoLink = "L'ha scritto qualcun altro: aprilo solo se sai dove porta.";
inline constexpr std::string_view kRispostaSi = "Si'";
inline constexpr std::string_view kRispostaNo = "No";

}  // namespace qv::desktop
