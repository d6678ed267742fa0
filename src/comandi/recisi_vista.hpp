#pragma once
// A severed contact as the interface lists it.

#include "qv/client/facciata/recisi.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

// The interface's view of it, its names cleaned for showing.
protocol::json::Value severed_contact_view(const qv::client::SeveredContact& reciso);

}  // namespace qv::desktop
