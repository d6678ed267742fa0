#pragma once
// With `--vicini`, every engine the program opens delivers directly to the devices beside it:
// the carrier opens with the engine, and the one before it goes.

#include "nucleo/client.hpp"

namespace qv::desktop {

ApriClient with_neighbours(ApriClient apri);

}  // namespace qv::desktop
