/*
 * Runs the caller's encryption on a participant and group opened afresh, saves the result, and
 * starts over when the save reports a concurrent write, ending in a conflict error after four lost
 * attempts.
 */
#include "gruppi/gesto.hpp"

#include "gruppi/registro_gruppi.hpp"
#include "gruppi/mls/errore.hpp"

namespace qv::client::gruppi {

std::expected<GestoCifrato, ClientError> encrypt_group_gesture(Engine& engine, std::string_view group_id,
                                                               const Cifratura& encrypt) {
  EsitoDelSalvataggio last;
  for (int attempt = 0; attempt < kTentativiDelGesto; ++attempt) {
    auto participant = participant_state_open(engine);
    if (!participant) return std::unexpected(participant.error());
    auto opened = require_group(engine, **participant, group_id);
    if (!opened) return std::unexpected(opened.error());
    auto message = encrypt(**participant, *opened);
    if (!message) return std::unexpected(message.error());
    if (auto kept = mls::save_group((*participant)->participant(), opened->group); !kept) {
      return std::unexpected(mls::to_client_error(kept.error()));
    }
    auto saved = save_mls_state_locked(engine, **participant, false);
    if (!saved) return std::unexpected(saved.error());
    // The ciphertext leaves only together with a state that was really written. One from a lost
    // attempt is dropped with its participant and group, since the next turn opens both again.
    if (saved->scritto()) return GestoCifrato{std::move(*participant), std::move(*opened), std::move(*message)};
    annota("gesto di gruppo da rifare: un altro processo ha scritto");
    last = std::move(*saved);
  }
  return std::unexpected(mls_state_conflict_error(last));
}

}  // namespace qv::client::gruppi
