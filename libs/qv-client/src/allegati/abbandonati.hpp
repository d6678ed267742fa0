#pragma once
// Reservations at the service that no upload will use any more: the uploads that no message
// wants are marked abandoned, and a task gives their reservations back, opening one again
// first when its token is gone or refused. What cannot be released waits for the next session.

#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/store/allegati/caricamenti.hpp"

namespace qv::client {

struct Engine;

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> cancel_upload_reservation(
    std::shared_ptr<Engine> engine, store::Caricamento record);
[[nodiscard]] boost::asio::awaitable<void> release_abandoned_uploads(std::shared_ptr<Engine> engine);

}  // namespace qv::client
