// Group key packages: each is handed out once, so a claim empties the member's store.
#include "comune.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::servizio {

Risposta reclama_pacchetti(Dati& d, const Richiesta& r) {
  // Without a key a retry would claim nothing: the reply the first try got is kept under it.
  if (!r.intestazione("x-qv-idempotenza")) {
    return rifiuto(400, "idempotenza_mancante", "il reclamo dei pacchetti vuole una chiave di idempotenza");
  }
  const auto indirizzo = protocol::parse_address(r.parametro("aci").value_or(""));
  if (!indirizzo) return rifiuto(400, "richiesta_illeggibile", indirizzo.error().text());
  AccountServito* account = d.trova(*indirizzo);
  if (!account) return account_sconosciuto();
  if (const auto accesso = r.intestazione("x-qv-accesso"); accesso && !chiave_di_accesso_valida(d, *account, *accesso)) {
    return chiave_di_accesso_sbagliata();
  }
  protocol::KeyPackagesResponse out{*indirizzo, std::move(account->pacchetti)};
  account->pacchetti.clear();
  return come_json(out);
}

}  // namespace qv::servizio
