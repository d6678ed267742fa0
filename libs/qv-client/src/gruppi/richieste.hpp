#pragma once
// The answer of the requests that reach one of our groups through a one-to-one message (declared
// in the face) when the group is not known here.

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi.hpp"

namespace qv::client {

// What every group this device does not know answers.
ClientError unknown_group();

}  // namespace qv::client
