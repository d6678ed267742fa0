#pragma once
// The digest that names a chat in the desktop's small files without naming the person or
// the group: the lower-case hex SHA-256 of "persona:" or "gruppo:" and the identifier.

#include <string>
#include <string_view>
#include <vector>

namespace qv::desktop {

enum class TipoDiChat : bool { Persona, Gruppo };

std::string chat_digest(TipoDiChat tipo, std::string_view identificatore);

// One digest per conversation, per severed contact and per group, in that order.
std::vector<std::string> chat_digests(const std::vector<std::string>& conversazioni,
                                      const std::vector<std::string>& recisi, const std::vector<std::string>& gruppi);

}  // namespace qv::desktop
