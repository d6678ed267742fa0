#pragma once
// Attachment uploads: the plaintext is sealed as a stream of 1 MiB chunks, kept as a local
// copy in the media folder and sent piece by piece under the service's token. An attempt that
// fails resumes from what the service says it holds; an attachment that may wait is kept on
// this device when the service cannot be reached, and goes up later from its local copy.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "allegati/caricamenti.hpp"
#include "qv/client/blocco_clienti.hpp"
#include "qv/client/media.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/base/store.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::client {

inline constexpr std::uint64_t kMaxAllegato = std::uint64_t{1} << 31;

bool has_waiting_attachment(ContestoAllegati& ctx, std::string_view id);

// The failures worth another attempt: the network, and the service's busy or failing answers.
bool is_transient(const ClientError& e);

}  // namespace qv::client
