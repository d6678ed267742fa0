#pragma once
// The export writer the area holds until the application hands the export library's over.

#include <memory>

#include "qv/client/scrittore_di_esportazione.hpp"

namespace qv::client {

// Every write is refused.
std::shared_ptr<ScrittoreDiEsportazione> export_writer_absent();

}  // namespace qv::client
