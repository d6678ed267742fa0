#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "custodia/chiave_nuova.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/passphrase.hpp"

namespace qv::desktop::comandi {

// Reads the envelope without the passphrase lock: it never waits for an opening under way.
protocol::json::Value desktop_stato_della_passphrase(const Contesto&, argomenti::desktop_stato_della_passphrase a) {
  const bool impostata = store_key_has_passphrase(a.nucleo.percorsi);
  const bool aperto = a.nucleo.nucleo_client().has_value();
  varco::Oggetto stato;
  stato.flag("serve", !aperto && impostata)
      .flag("impostata", impostata)
      .u64("attesa_s", passphrase_wait_remaining(a.nucleo))
      .flag("chiuso_per_la_chiave", !aperto && store_key_envelope_damaged(a.nucleo));
  return ok_object(std::move(stato));
}

}  // namespace qv::desktop::comandi
