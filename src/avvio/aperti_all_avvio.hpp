#pragma once
// The registry of opened files follows the store key: every opening of the store (at start,
// with the passphrase, after a renewal) hands the registry the key it opened with.

#include <memory>

#include "nucleo/client.hpp"

namespace qv::desktop {

class RegistroAperti;

ApriClient keying_aperti(ApriClient apri, std::shared_ptr<RegistroAperti> aperti);

}  // namespace qv::desktop
