#pragma once
// A severed contact as the interface lists it.

#include "qv/client/facciata/recisi.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

// {"dal_ms", "giorni_rimasti", "impronta", "nome_mostrato", "peer", "scade_ms", "soprannome"}.
protocol::json::Value severed_contact_item(const qv::client::SeveredContact& reciso);

}  // namespace qv::desktop
