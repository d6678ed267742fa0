#pragma once
// The media scheme's requests, each answered on the program's worker pool.

#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {

class Programma;

void handle_media_request(Programma& programma, guscio::RichiestaSchema richiesta, guscio::RispondiSchema rispondi);

}  // namespace qv::desktop
