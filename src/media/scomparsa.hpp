#pragma once
// The memory of the disappearing-messages strip: per chat, the timer this PC last announced,
// in `scomparsa.json` under each chat's keyed digest. Every operation reads the file afresh
// under the one mutex. A change that could not be stored (a new chat beyond 256, a failed
// write) still answers as a change, so that the strip announces it; without a key yet nothing
// is looked at and nothing changed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/digest_chat.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {

inline constexpr std::size_t kMaxChatRicordate = 256;

struct Memoria {
  std::filesystem::path file;
  // The digests' key; none while the store is not open, and then nothing is remembered.
  std::function<std::optional<SecretKey32>()> chiave;
  std::mutex mutex;
};

// 0 stored, 1 removed, 3 nothing changed; with the seconds given.
struct EsitoDelRicordo {
  std::uint8_t codice = 3;
  std::uint32_t secondi = 0;
  bool operator==(const EsitoDelRicordo&) const = default;
};

EsitoDelRicordo remember_chat_timer(Memoria& memoria, TipoDiChat tipo, std::string_view id, std::uint32_t secondi);
void forget_timer_choice(Memoria& memoria, TipoDiChat tipo, std::string_view id);
// Keeps the chats whose digest is listed.
void prune_timer_choices(Memoria& memoria, const std::vector<std::string>& digest);

}  // namespace qv::desktop
