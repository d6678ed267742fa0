#pragma once
// What a history page decides about each attachment before it goes to the interface.

#include <cstdint>

namespace qv::desktop {

// Up to this size an attachment that is not split in pieces is registered to be saved and
// opened whole.
inline constexpr std::uint64_t kAllegatoIntero = 64ull << 20;
// Up to this size the interface may load an attachment by itself.
inline constexpr std::uint64_t kAllegatoDaSolo = 8ull << 20;

struct AllegatoInPagina {
  std::uint64_t size = 0;
  bool protetto = false;
  bool a_pezzi = false;
};

bool saved_whole(const AllegatoInPagina& allegato);
// `fidato`: the chat is known (not a request, and the list could be read) or, in a group, the
// sender is; an outgoing message is always trusted.
bool loads_by_itself(bool ha_media_id, const AllegatoInPagina& allegato, bool fidato, bool in_uscita);

}  // namespace qv::desktop
