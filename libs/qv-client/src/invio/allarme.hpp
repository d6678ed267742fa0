#pragma once
// The error every send answers while the key-transparency alarm is stored.

#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"

namespace qv::client {

// Never fails: a stored value that does not read, or a code of no split view, blocks sends
// with `key_transparency` carrying the whole stored text.
ClientError stored_alarm_to_error(std::string_view stored);

}  // namespace qv::client
