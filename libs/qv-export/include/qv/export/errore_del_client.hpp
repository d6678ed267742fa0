#pragma once
// How an archive's error reaches the engine and the interface.

#include "qv/client/errore/client_error.hpp"
#include "qv/export/errore.hpp"

namespace qv::esportazione {

client::ClientError client_error_from_export(const ExportError& error);

}  // namespace qv::esportazione
