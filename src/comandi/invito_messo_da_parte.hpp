#pragma once
// The one invite set aside for a severed person: filled when typed digits open that person's
// invite, taken by the acceptance that names the same peer within 600 s. Memory only, for the
// whole process; a text that leaves the slot is wiped.

#include <optional>
#include <string_view>

#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

inline constexpr esecuzione::Durata kVitaInvitoMessoDaParte = std::chrono::seconds(600);

// Replaces any earlier one.
void set_invito_messo_da_parte(std::string_view peer, std::string_view invito, esecuzione::Istante adesso);
// Empties the slot; the text when it was set aside for this very peer at most 600 s ago.
std::optional<SecretString> take_invito_messo_da_parte(std::string_view peer, esecuzione::Istante adesso);
// Whether it held one.
bool forget_invito_messo_da_parte();

}  // namespace qv::desktop
