#pragma once
// The service's state and its HTTP handlers, apart from any server: accounts with their
// devices, signed device lists, prekeys, access keys, mailboxes, blobs, the transparency log,
// the name list and the tenant policies. One mutex guards it all.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/identita_formato.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/servizio/registro_kt.hpp"
#include "qv/servizio/richiesta.hpp"

namespace qv::servizio {

struct Impostazioni {
  // Milliseconds since the Unix epoch; the system clock when empty.
  std::function<std::uint64_t()> orologio_ms;
  // The auditors' signing keys; two random ones when empty.
  std::vector<SecretKey32> auditori;
};

struct NuovoAccount {
  // Signed by the account key.
  protocol::SignedDeviceList elenco;
  Key32 chiave_account{};
  std::optional<std::string> nome_utente;
};

class SessioneWs;
// The state behind Stato (src/dati.hpp).
struct Dati;

class Stato {
 public:
  explicit Stato(Impostazioni impostazioni = {});
  ~Stato();
  Stato(const Stato&) = delete;
  Stato& operator=(const Stato&) = delete;

  Risposta gestisci(const Richiesta& richiesta, Vista vista = Vista::Principale);

  // Registers the account and writes its labels into the log.
  std::expected<void, std::string> crea_account(const NuovoAccount& account);
  // Served at /v1/identita/elenco, signed at each request by the roots.
  void imposta_elenco(protocol::ElencoDeiNomi elenco, std::vector<SecretKey32> radici);
  // Leaves the provisioning envelope for the device whose signing key `casella` names in hex;
  // POST /v1/collegamento/ritira hands it over once.
  void deposita(const std::string& casella, std::string busta);
  // The member's group key packages, claimed all at once by GET /v1/groups/keypackages/-/tutti.
  void deposita_pacchetti(const protocol::IdentityAddress& membro, std::vector<std::string> pacchetti);
  // First-contact permissions that the account gave, which POST /v1/permessi/togli removes.
  void concedi_permessi(const protocol::IdentityAddress& account, const std::vector<std::string>& digests);
  // The account's permission-only setting; none before the account ever set it.
  std::optional<bool> solo_con_permesso(const protocol::IdentityAddress& account) const;
  // Served at /v1/policy?realm=.
  void imposta_policy(const protocol::TenantPolicy& policy, const Key32& chiave_tenant);
  // The log's split view: the split tree holds the first `comuni` entries, then `altre`.
  void dividi_registro(std::uint64_t comuni, std::vector<protocol::LogEntry> altre);
  std::vector<Key32> chiavi_auditori() const;
  // Of the main view.
  std::uint64_t dimensione_registro() const;

  Controlli& controlli() { return controlli_; }
  std::uint64_t ora_ms() const;

 private:
  friend class SessioneWs;
  std::unique_ptr<Dati> d_;
  Controlli controlli_;
};

}  // namespace qv::servizio
