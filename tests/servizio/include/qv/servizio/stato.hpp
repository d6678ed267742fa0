#pragma once
// The service's state and its HTTP handlers, apart from any server: accounts with their
// devices, signed device lists, prekeys, access keys, mailboxes, blobs, the transparency log,
// the name list and the tenant policies. One mutex guards it all.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/accesso_dispositivo.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/identita_formato.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/servizio/guasti.hpp"
#include "qv/servizio/registro_kt.hpp"
#include "qv/servizio/richiesta.hpp"

namespace qv::servizio {

// The TURN server that the ICE answers name, and the secret it checks their credentials with.
struct RelayDelServizio {
  std::uint16_t porta = 0;
  std::string segreto;
};

struct Impostazioni {
  // Milliseconds since the Unix epoch; the system clock when empty.
  std::function<std::uint64_t()> orologio_ms;
  // The auditors' signing keys; two random ones when empty.
  std::vector<SecretKey32> auditori;
  // Signs the custodian vouchers; the custodians check them with it. Random when empty.
  std::optional<SecretKey32> chiave_dei_buoni;
  // A SQLite file that keeps the state across restarts: read whole at start, where its keys
  // replace the ones above, and written on every change. In memory only when empty.
  std::optional<std::string> archivio;
  // Without one the answers name a fixed address where no server listens.
  std::optional<RelayDelServizio> turn;
};

struct NuovoAccount {
  // Signed by the account key.
  protocol::SignedDeviceList elenco;
  Key32 chiave_account{};
  std::optional<std::string> nome_utente;
};

// What the service holds of a device's prekeys.
struct PrechiaviTenute {
  std::size_t una_volta = 0;
  std::size_t kem_una_volta = 0;
  std::optional<std::uint32_t> firmata;
  std::optional<std::uint32_t> kem_riserva;
};

// The access key an account published last.
struct AccessoPubblicato {
  std::string digest;
  std::optional<std::string> chiave;
  std::uint64_t epoca = 0;
};

class SessioneWs;
// The state behind Stato (src/dati.hpp).
struct Dati;
// The primary devices that the test controls create and link with (src/prova.hpp).
class PrimiDiProva;

class Stato {
 public:
  // Throws std::runtime_error, with the file and what is wrong with it, when the file cannot be
  // read as the service's; the file is then left as it was.
  explicit Stato(Impostazioni impostazioni = {});
  ~Stato();
  Stato(const Stato&) = delete;
  Stato& operator=(const Stato&) = delete;

  Risposta gestisci(const Richiesta& richiesta, Vista vista = Vista::Principale);

  // Registers the account and writes its labels into the log.
  [[nodiscard]] std::expected<void, std::string> crea_account(const NuovoAccount& account);
  // The account's chain grows by these acts: checked from its first logged key, each key they
  // bring is written into the log under the account's labels, and they are served with its history.
  [[nodiscard]] std::expected<void, std::string> prolunga_catena(const protocol::IdentityAddress& indirizzo,
                                                   std::vector<protocol::AttoCatena> atti);
  // A service that lies: serves this list for the account, checked by nobody.
  void imponi_elenco(const protocol::SignedDeviceList& elenco);
  // Served at /v1/identita/elenco, signed at each request by the roots.
  void imposta_elenco(protocol::ElencoDeiNomi elenco, std::vector<SecretKey32> radici);
  // Leaves the provisioning envelope for the device whose signing key `casella` names in hex;
  // POST /v1/collegamento/ritira hands it over once.
  void deposita(const std::string& casella, std::string busta);
  // Where the link of that mailbox stands from now on, as the device that made it would set it
  // (switched off, for one). A deposit makes it waiting, its pickup collected, and the listed
  // device's first keys entered.
  void imposta_collegamento(const std::string& casella, protocol::StatoCollegamento fase);
  // Another device's record in the access log, as if it had come in itself.
  void annota_accesso(const protocol::AccessoDispositivo& accesso);
  // The member's group key packages, claimed all at once by GET /v1/groups/keypackages/-/tutti.
  void deposita_pacchetti(const protocol::IdentityAddress& membro, std::vector<std::string> pacchetti);
  // Served for that device at the next claim, whoever made it; false for a device the service
  // does not list.
  bool scegli_pacchetto_di_gruppo(const Uuid& aci, const Uuid& device, std::string pacchetto);
  // How many of the device's published group KeyPackages are still held.
  std::size_t pacchetti_di_gruppo_tenuti(const protocol::IdentityAddress& membro, const Uuid& device) const;
  // First-contact permissions that the account gave, which POST /v1/permessi/togli removes.
  void concedi_permessi(const protocol::IdentityAddress& account, const std::vector<std::string>& digests);
  // The account's permission-only setting; none before the account ever set it.
  std::optional<bool> solo_con_permesso(const protocol::IdentityAddress& account) const;
  std::optional<PrechiaviTenute> prechiavi_tenute(const protocol::IdentityAddress& account, const Uuid& device) const;
  std::optional<AccessoPubblicato> accesso_pubblicato(const protocol::IdentityAddress& account) const;
  // The deposit of the account's last rotation; none before one.
  std::optional<Bytes> ultimo_deposito(const protocol::IdentityAddress& account) const;
  // Served at /v1/policy?realm=.
  void imposta_policy(const protocol::TenantPolicy& policy, const Key32& chiave_tenant);
  // The log's split view: the split tree holds the first `comuni` entries, then `altre`.
  void dividi_registro(std::uint64_t comuni, std::vector<protocol::LogEntry> altre);
  std::vector<Key32> chiavi_auditori() const;
  // A voucher for custodian `custode` (0 to 2) that binds `sessione` (hex of a public key).
  protocol::BuonoCustode emetti_buono(std::uint8_t custode, std::string pseudonimo, std::string sessione,
                                      std::uint64_t scade_ms);
  // The custodian's own evaluation of an element, for checking a client's result.
  std::optional<Key32> valuta_per_prova(std::uint8_t custode, const Key32& elemento) const;
  // Serves this list for the account from now on, checked against nothing.
  void servi_elenco(const protocol::SignedDeviceList& elenco);
  // Of the main view.
  std::uint64_t dimensione_registro() const;
  // Of the main view's first n entries.
  Digest32 radice_registro(std::uint64_t n) const;
  // The bytes the service holds under a blob id, closed or still being uploaded.
  std::optional<Bytes> blob_tenuto(const std::string& id) const;
  std::size_t blob_tenuti() const;
  // Every blob this run took, with its declared size, those gone since included.
  std::map<std::string, std::uint64_t> blob_mai_tenuti() const;
  // The last byte of every closed blob turned, as a service that holds another blob under the id.
  void altera_blob_chiusi();
  // The answers kept under idempotency keys, forgotten as after a restart that lost them.
  void dimentica_idempotenza();
  // Held, frames for devices are queued without being sent; let go, each device signed in is sent
  // what was held for it, in order, at once: a burst as it reaches a device that was slow to take it.
  void trattieni_consegne(bool trattieni);
  // The bytes of record text its saves have made so far on the file: what keeping it costs.
  std::uint64_t byte_salvati() const;
  // The pongs written so far, on every websocket.
  std::uint64_t pong_mandati() const;
  // The message frames senders handed in for that device of the user's account this run; none
  // for an account it does not know.
  std::optional<std::uint64_t> messaggi_presi(std::string_view nome_utente, const Uuid& dispositivo) const;
  // The frames waiting for that device's ack, oldest first.
  std::vector<std::string> casella_di(const protocol::IdentityAddress& indirizzo, const Uuid& dispositivo) const;
  // How many frames wait for the ack of that device of the user's account; none for an account it
  // does not know.
  std::optional<std::uint64_t> in_casella(std::string_view nome_utente, const Uuid& dispositivo) const;

  // What the service keeps of itself under a name (its test CA, TLS key, name-list key), so that a
  // restart on the same file is trusted as before; none without a file or before it was kept.
  std::optional<std::string> tenuto(const std::string& nome) const;
  void tieni(const std::string& nome, std::string valore);

  Controlli& controlli() { return controlli_; }
  CasellaDeiGuasti& guasti() { return guasti_; }
  PrimiDiProva& primi_di_prova() { return *primi_; }
  std::uint64_t ora_ms() const;

 private:
  friend class SessioneWs;
  Risposta gestisci_dopo_la_spia(const Richiesta& richiesta, Vista vista);
  std::unique_ptr<Dati> d_;
  Controlli controlli_;
  CasellaDeiGuasti guasti_;
  // Last: their devices use the state above while they go.
  std::unique_ptr<PrimiDiProva> primi_;
};

}  // namespace qv::servizio
