#include "qv/client/diretto/consegna_diretta.hpp"

namespace qv::client {

bool direct_delivery_active(Engine&) { return false; }

}  // namespace qv::client
