#pragma once
// This device's MLS participant as the store keeps it: one sealed row shared by every process
// on this data folder, written back by compare-and-swap on the blob that was read, merging this
// process's change into what another process wrote in between.
//
// Lock order of the group work, outermost first: the upkeep lock, the held-back entries' lock, the
// group link lock, the clients lock file, the engine's group operations lock, the store mutex,
// the participant's base lock (below), the participant's own locks (its MLS storage,
// `pubblicate`, `ripiego`), then the small mutexes, one at a time. Only the first five are held
// across an await.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/mls/partecipante.hpp"
#include "qv/protocol/gruppi/delta.hpp"
#include "qv/protocol/gruppi/partecipante.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

class MlsParticipant {
 public:
  MlsParticipant(std::unique_ptr<mls::Participant> participant, Bytes base_blob, protocol::ParticipantState base_state);
  MlsParticipant(const MlsParticipant&) = delete;
  MlsParticipant& operator=(const MlsParticipant&) = delete;

  mls::Participant& participant() { return *participant_; }
  const mls::Participant& participant() const { return *participant_; }

  // The base blob is the expected value of the next compare-and-swap; the base state what it holds.
  template <class F>
  decltype(auto) with_base(F&& f) {
    std::lock_guard lock(base_mutex_);
    return std::forward<F>(f)(base_blob_, base_state_);
  }

 private:
  std::unique_ptr<mls::Participant> participant_;
  std::mutex base_mutex_;
  Bytes base_blob_;
  protocol::ParticipantState base_state_;
};

// Written; or not written because another process changed the same groups (their ids here).
struct EsitoDelSalvataggio {
  std::vector<std::string> conflitti;

  bool scritto() const { return conflitti.empty(); }
  bool operator==(const EsitoDelSalvataggio&) const = default;
};

// Loads the stored participant, or makes and stores this device's first one.
[[nodiscard]] std::expected<std::unique_ptr<MlsParticipant>, ClientError> participant_state_open(Engine& engine);
[[nodiscard]] std::expected<std::unique_ptr<MlsParticipant>, ClientError> restore_mls_state(std::string_view text,
                                                                                          Bytes blob);
[[nodiscard]] std::expected<EsitoDelSalvataggio, ClientError> save_mls_state(store::Store& store,
                                                                             MlsParticipant& participant, bool forced);
[[nodiscard]] std::expected<EsitoDelSalvataggio, ClientError> save_mls_state_locked(Engine& engine,
                                                                                    MlsParticipant& participant,
                                                                                    bool forced);
[[nodiscard]] std::expected<EsitoDelSalvataggio, ClientError> write_mls_state_cas(
    store::Store& store, MlsParticipant& participant, const protocol::ParticipantState& state, bool forced, bool adopt);
// A recorded change merged into the participant and written; used when a transition is landed.
[[nodiscard]] std::expected<EsitoDelSalvataggio, ClientError> apply_mls_delta(store::Store& store,
                                                                              MlsParticipant& participant,
                                                                              const protocol::Delta& delta);

// `gruppo` naming how many groups both processes changed.
ClientError mls_state_conflict_error(const EsitoDelSalvataggio& esito);
// A save whose conflict with another process is that error.
[[nodiscard]] std::expected<void, ClientError> save_mls_state_or_conflict(Engine& engine, MlsParticipant& participant);

}  // namespace qv::client::gruppi
