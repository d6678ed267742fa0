#pragma once
// The export library's writer as the engine takes it: the identity backup artefact.

#include <memory>

#include "qv/client/scrittore_di_esportazione.hpp"

namespace qv::esportazione {

std::shared_ptr<client::ScrittoreDiEsportazione> export_writer();

}  // namespace qv::esportazione
