#pragma once
// The driver's recovery-sheet commands: an account this client's device makes for itself, so
// that it holds the account key, and the re-entry with the sheet that rotates that key. The
// export writer the driver gives the engine keeps the key of the last identity artefact it
// sealed, which this test program alone prints, so that a test can open the deposit the
// rotation left at the service.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "qv/client/scrittore_di_esportazione.hpp"
#include "storie.hpp"

namespace qv::e2e {

std::shared_ptr<client::ScrittoreDiEsportazione> writer_keeping_artefact_key(
    std::shared_ptr<client::ScrittoreDiEsportazione> writer);

void add_sheet_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
