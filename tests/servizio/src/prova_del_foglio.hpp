#pragma once
// The controls that give a client what an account's recovery sheet stands on: an account whose
// own device holds its key, its chain armed by an act that device signed, a voucher of the
// service binding the sheet's recovery key, and the deposit the account's last rotation left.

#include "qv/servizio/stato.hpp"

namespace qv::servizio {

// POST /prova/account-proprio?utente=NAME, the account's signed device list in the body: its
// first device's key is the account key.
Risposta registra_account_proprio(Stato& stato, const Richiesta& r);
// POST /prova/catena, one chain act in the body, checked as the chain's next.
Risposta prolunga_la_catena(Stato& stato, const Richiesta& r);
// POST /prova/buono?custode=N&pseudonimo=P&sessione=HEX: a voucher valid for an hour.
Risposta emetti_un_buono(Stato& stato, const Richiesta& r);
// POST /prova/deposito?indirizzo=ADDRESS: the deposit's bytes as the rotation brought them.
Risposta dai_il_deposito(const Stato& stato, const Richiesta& r);

}  // namespace qv::servizio
