#pragma once
// The export library's import as the engine takes it: a history another device of the account
// sent, imported whole or not at all.

#include <memory>

#include "qv/client/importo_dell_archivio.hpp"

namespace qv::esportazione {

std::shared_ptr<client::ImportoDellArchivio> history_import();

}  // namespace qv::esportazione
