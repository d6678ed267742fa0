#pragma once
// The blobs we uploaded and who has collected them ("ritiri:" records).

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/servizio/ritiri.hpp"

namespace qv::client {

struct Engine;

// A local copy of a whole attachment is read up to this many bytes; a longer one is fetched again.
inline constexpr std::uint64_t kCopiaLocaleMassima = 67'108'864;

// The outgoing message row that carries the blob: the record's row first, then every
// message exchanged with its recipients.
[[nodiscard]] std::expected<std::optional<protocol::AttachmentRef>, ClientError> find_blob_attachment(Engine& engine,
                                                                                        std::string_view blob,
                                                                                        const protocol::Ritiri& record);

}  // namespace qv::client
