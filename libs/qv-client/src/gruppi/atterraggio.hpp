#pragma once
// An accepted change made to count here, once: in one store transaction the stored MLS state is
// brought to the new epoch, the change's local follow-up applied to the group record, the next
// key renewal scheduled and the record marked claimed. A later run finds the mark and does nothing.

#include <cstddef>
#include <expected>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/stato_mls.hpp"
#include "gruppi/transizioni.hpp"

namespace qv::client::gruppi {

struct Atterraggio {
  // False: nothing to do, or the group is gone here.
  bool merged = false;
  // The group record's members after landing.
  std::size_t members = 0;

  bool operator==(const Atterraggio&) const = default;
};

// Without a live participant the recorded delta is merged into the stored state. `t` is
// replaced by the stored record when that was already claimed, and marked claimed when landed.
[[nodiscard]] std::expected<Atterraggio, ClientError> resume_commit(Engine& engine, Transizione& t,
                                                                   MlsParticipant* participant);

}  // namespace qv::client::gruppi
