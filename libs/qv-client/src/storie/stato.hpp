#pragma once
// Everything this device keeps about stories, as one sealed document read whole, changed and
// written whole under the store lock; the corrected time every stories check compares with;
// and the pruning of what has expired.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/storie.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/messaggi/storie.hpp"
#include "qv/store/base/store.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {

// A document that no longer reads is kept under this prefix and the time it was found.
inline constexpr std::string_view kChiaveStorieIlleggibili = "storie_illeggibili:";

// The whole text must be one document; `backup` with the reader's fault otherwise.
[[nodiscard]] std::expected<StatoStorie, ClientError> parse_stories_state(std::string_view text);

// The system clock less the stored clock offset, never below 0.
std::uint64_t corrected_stories_time(store::Store& store, const esecuzione::Orologio& orologio);

bool is_story_id(std::string_view text);
std::string withdrawal_key(std::string_view autore, std::string_view id);
// Drops what expired at `t`; the ids of the stories dropped, each once.
std::vector<std::string> prune_stories(StatoStorie& stato, std::uint64_t t);

ClientError story_expiry_unknown_error();

}  // namespace qv::client
