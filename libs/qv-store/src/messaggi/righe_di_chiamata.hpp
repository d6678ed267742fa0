#pragma once
// The call-row step of storing a one-to-one message: whether the message is a call row, a call
// the user removed, the state it is stored in, and an earlier row of the same call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::store::detail {

struct PassoDiChiamata {
  // The user removed this call from the register: nothing is stored.
  bool tolta = false;
  std::string state;
  // Present for a call row: its register entry.
  std::optional<bool> non_vista;
  // An earlier row of the same call that becomes "chiamata_doppia" after the insert.
  std::optional<std::int64_t> da_declassare;
};

[[nodiscard]] Result<PassoDiChiamata> call_row_step(Store& store, const NewMessage& message, std::string_view address_text,
                                      const Key32& key, bool skip_removed_check);

}  // namespace qv::store::detail
