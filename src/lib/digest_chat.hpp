#pragma once
// How the desktop's small files name a chat without writing it down: 64 lower-case hex digits
// of HMAC-SHA-256, under a key derived from the store key, over "persona:" or "gruppo:" and
// the chat's identifier. Without the key, holding the file and knowing an address does not
// tell whether the chat is in it.

#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/secret.hpp"

namespace qv::desktop {

enum class TipoDiChat : bool { Persona, Gruppo };

std::string chat_digest(const SecretKey32& chiave, TipoDiChat tipo, std::string_view identificativo);

// One digest per conversation, then per severed contact (both persons), then per group, in
// that order; duplicates stay.
std::vector<std::string> chat_digests(const SecretKey32& chiave, const std::vector<std::string>& conversazioni,
                                      const std::vector<std::string>& recisi, const std::vector<std::string>& gruppi);

}  // namespace qv::desktop
