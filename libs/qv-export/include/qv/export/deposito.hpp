#pragma once
// The export library's writer as the engine takes it: the identity backup artefact.

#include <memory>

#include "qv/client/scrittore_di_esportazione.hpp"
#include "qv/export/contenitore.hpp"

namespace qv::esportazione {

// `derive` turns an account archive's passphrase into its key.
std::shared_ptr<client::ScrittoreDiEsportazione> export_writer(DerivaChiave derive = derive_frame_key);

}  // namespace qv::esportazione
