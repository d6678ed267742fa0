#pragma once
// A chat's discretion as the interface reads it.

#include "qv/varco/viste_persone.hpp"

namespace qv::protocol {
struct Discrezione;
}

namespace qv::desktop::comandi {

varco::DiscrezioneView discrezione_view(const protocol::Discrezione& d);

}  // namespace qv::desktop::comandi
