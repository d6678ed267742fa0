#pragma once
// The error a command hands to the interface: qv-varco's, with its text, details and code.

#include "qv/varco/guaio.hpp"

namespace qv::desktop {

using varco::Guaio;
using varco::guaio_from_client_error;
using varco::guaio_from_text;

}  // namespace qv::desktop
