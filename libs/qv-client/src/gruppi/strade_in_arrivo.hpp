#pragma once
// The two roads of an incoming group envelope, taken under the group operations lock with this
// device's participant opened for the one envelope: the invitation, and the commit or message.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/buste_in_arrivo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/registro.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "errore/esiti.hpp"

namespace qv::client::gruppi::strade {

inline ClientError gruppo(std::string text) { return errore<Codice::gruppo>(std::move(text)); }
inline Result<GroupEnvelopeOutcome> done() { return GroupEnvelopeOutcome::Done; }

[[nodiscard]] boost::asio::awaitable<Result<GroupEnvelopeOutcome>> take_welcome(Engine& engine,
                                                                              MlsParticipant& participant,
                                                                              const Bytes& payload, bool repeat);
[[nodiscard]] boost::asio::awaitable<Result<GroupEnvelopeOutcome>> take_message(
    Engine& engine, MlsParticipant& participant, const std::string& group_id, const Bytes& payload,
    protocol::GroupMessageKind kind, bool repeat, std::optional<GroupBehindReport>& behind);

}  // namespace qv::client::gruppi::strade
