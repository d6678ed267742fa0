#pragma once
// Renewing the store key: the old store and everything of it goes, every TPM key of this
// program goes, and the archive opens again on a new key and an empty store.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "nucleo/nucleo.hpp"

namespace qv::desktop {

// What became of the old key.
enum class EsitoChiaveVecchia : std::uint8_t { Cancellata = 0, NonCancellabile = 1, NonRiuscita = 2 };

// The word kept in `chiave-da-rifare.txt`, and the text of the log.
std::string_view parola_dell_esito(EsitoChiaveVecchia esito);
std::string_view testo_dell_esito(EsitoChiaveVecchia esito);

// A mark refused as it stands (a link, a FIFO, a file too large) is told to `log`.
std::optional<EsitoChiaveVecchia> read_renewal_outcome(const Percorsi& percorsi,
                                                       const std::function<void(std::string_view)>& log = {});
// Unreadable as an envelope, or bare bytes that no protection of this PC made.
bool store_key_envelope_damaged(Nucleo& nucleo);
void clear_key_renewal_due(Nucleo& nucleo);

// `a_magazzino_chiuso`: the removal of the account from this PC while the archive is closed.
[[nodiscard]] std::expected<EsitoChiaveVecchia, Guaio> remake_store_key(Nucleo& nucleo, bool a_magazzino_chiuso);

}  // namespace qv::desktop
