#pragma once
// The admin endpoint of the tests, under /prova/: each control of Controlli, and the split
// view of the log, by POST with its arguments in the query.

#include "qv/servizio/stato.hpp"

namespace qv::servizio {

Risposta gestisci_prova(Stato& stato, const Richiesta& richiesta);

}  // namespace qv::servizio
