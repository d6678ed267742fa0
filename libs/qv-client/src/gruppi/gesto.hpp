#pragma once
// A group gesture encrypted once for the group and saved: the participant and the group opened
// afresh, the payload encrypted, the state written by compare-and-swap; when another process
// wrote the same groups in between, the whole attempt is made again on what it wrote.

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"

namespace qv::client::gruppi {

inline constexpr int kTentativiDelGesto = 4;

struct GestoCifrato {
  std::unique_ptr<MlsParticipant> participant;
  GruppoAperto group;
  Bytes message;
};

// The encryption may refuse; its refusal ends the gesture without another attempt.
using Cifratura = std::function<std::expected<Bytes, ClientError>(MlsParticipant&, GruppoAperto&)>;

[[nodiscard]] std::expected<GestoCifrato, ClientError> encrypt_group_gesture(Engine& engine, std::string_view group_id,
                                                                           const Cifratura& encrypt);

}  // namespace qv::client::gruppi
