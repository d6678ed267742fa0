#pragma once
// A core whose engine is a registered account's first device on the test service, its files in
// a folder of the test's, and a contact saved straight into its store.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "nucleo/nucleo.hpp"
#include "qv/client/client.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"

namespace qv::desktop::test {

// The account must be registered already; `cartella` is made if missing.
std::shared_ptr<Nucleo> nucleo_sul_servizio(servizio::Servizio& servizio, const servizio::prova::AccountDiProva& account,
                                            const std::filesystem::path& cartella,
                                            std::shared_ptr<esecuzione::Orologio> orologio);

qv::client::Client& client_di(Nucleo& nucleo);

void salva_contatto(Nucleo& nucleo, const protocol::Contact& contatto, std::int64_t ora_ms);

}  // namespace qv::desktop::test
