// Group KeyPackages: published by each device with the account's signature, and claimed for all
// of a person's devices at once, each handed out once.
#include <algorithm>

#include "comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/gruppi/pubblicazione.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/stato.hpp"

namespace qv::servizio {
namespace {

// By `aci` (the account's ACI, or its whole address) or by user name in `x-qv-utente`; none for
// an account the service does not have.
std::expected<AccountServito*, Risposta> account_dei_pacchetti(Dati& d, const Richiesta& r) {
  if (const auto aci = r.parametro("aci")) {
    const auto indirizzo = protocol::parse_address(*aci);
    if (indirizzo) return d.trova(*indirizzo);
    if (const auto id = Uuid::parse(*aci)) return d.trova_aci(*id);
    return std::unexpected(rifiuto(400, "richiesta_illeggibile", indirizzo.error().text()));
  }
  if (const auto nome = r.intestazione("x-qv-utente")) return d.trova_nome(*nome);
  return std::unexpected(rifiuto(400, "richiesta_illeggibile", "serve l'aci o il nome utente"));
}

bool esadecimale(const std::string& testo) { return from_hex(testo).has_value(); }

}  // namespace

Risposta reclama_pacchetti(Dati& d, const Richiesta& r) {
  // Without a key a retry would claim nothing: the reply the first try got is kept under it.
  if (!r.intestazione("x-qv-idempotenza")) {
    return rifiuto(400, "idempotenza_mancante", "il reclamo dei pacchetti vuole una chiave di idempotenza");
  }
  auto chiesto = account_dei_pacchetti(d, r);
  if (!chiesto) return chiesto.error();
  AccountServito* account = *chiesto;
  if (!account) return account_sconosciuto();
  // A key that does not open the account answers as no account would, so that trying keys in
  // turn tells nothing of the account.
  if (const auto accesso = r.intestazione("x-qv-accesso"); accesso && !chiave_di_accesso_valida(d, *account, *accesso)) {
    return rifiuto(404, "chiave_di_accesso_sbagliata", "chiave di accesso sbagliata");
  }
  protocol::KeyPackagesResponse out{account->indirizzo, std::move(account->pacchetti)};
  account->pacchetti.clear();
  for (const auto& entry : account->elenco.devices) {
    if (entry.revoked_at_ms) continue;
    const auto it = account->dispositivi.find(entry.id);
    if (it == account->dispositivi.end()) continue;
    DispositivoServito& tenuto = it->second;
    if (tenuto.pacchetto_scelto) {
      out.key_packages.push_back(std::move(*tenuto.pacchetto_scelto));
      tenuto.pacchetto_scelto.reset();
    } else if (!tenuto.pacchetti_di_gruppo.empty()) {
      out.key_packages.push_back(std::move(tenuto.pacchetti_di_gruppo.front()));
      tenuto.pacchetti_di_gruppo.pop_front();
    } else if (tenuto.pacchetto_di_ripiego) {
      out.key_packages.push_back(*tenuto.pacchetto_di_ripiego);
    }
  }
  return come_json(out);
}

Risposta pubblica_pacchetti(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::PublishKeyPackagesRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  const Bytes testo = protocol::publish_keypackages_transcript(corpo->address, corpo->key_packages.size());
  if (!firmato_da_un_dispositivo(*account, testo, corpo->proof)) return firma_non_valida();
  if (!dispositivo_attivo(*account, corpo->device)) {
    return rifiuto(403, "dispositivo_sconosciuto", "il dispositivo non e nell'elenco dell'account");
  }
  const bool leggibili = std::ranges::all_of(corpo->key_packages, esadecimale) &&
                         (!corpo->last_resort || esadecimale(*corpo->last_resort));
  if (!leggibili) return rifiuto(400, "richiesta_illeggibile", "un pacchetto non e esadecimale");
  DispositivoServito& tenuto = account->dispositivi[corpo->device];
  for (auto& p : corpo->key_packages) tenuto.pacchetti_di_gruppo.push_back(std::move(p));
  if (corpo->last_resort) tenuto.pacchetto_di_ripiego = std::move(corpo->last_resort);
  return come_json(protocol::PublishKeyPackagesResponse{tenuto.pacchetti_di_gruppo.size()});
}

bool Stato::scegli_pacchetto_di_gruppo(const Uuid& aci, const Uuid& device, std::string pacchetto) {
  Modifica l(*d_);
  AccountServito* account = d_->trova_aci(aci);
  if (!account || !dispositivo_attivo(*account, device)) return false;
  account->dispositivi[device].pacchetto_scelto = std::move(pacchetto);
  return true;
}

std::size_t Stato::pacchetti_di_gruppo_tenuti(const protocol::IdentityAddress& membro, const Uuid& device) const {
  std::lock_guard l(d_->m);
  const AccountServito* account = d_->trova(membro);
  if (!account) return 0;
  const auto it = account->dispositivi.find(device);
  return it == account->dispositivi.end() ? 0 : it->second.pacchetti_di_gruppo.size();
}

}  // namespace qv::servizio
