#pragma once
// The PC settings as both settings commands answer them.

#include "nucleo/impostazioni_pc.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

protocol::json::Value settings_reply(const ValoriPc& valori);

}  // namespace qv::desktop
