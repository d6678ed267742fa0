#pragma once
// The state behind Stato, shared by the handlers' translation units. Every member is guarded by
// `m`; the handlers run with it held.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archivio.hpp"
#include "qv/protocol/fiducia/accesso_dispositivo.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/servizio/stato.hpp"

namespace qv::servizio {

struct DispositivoServito {
  std::optional<protocol::SignedPreKey> firmata;
  std::optional<protocol::KemPreKey> kem_riserva;
  std::deque<protocol::OneTimePreKey> una_volta;
  std::deque<protocol::KemPreKey> kem_una_volta;
  // Frames waiting for the device's ack: message id and frame text.
  std::deque<std::pair<std::string, std::string>> casella;
  // The websocket where the device is signed in, if any.
  SessioneWs* presa = nullptr;
  // Frames queued while deliveries are held, not yet sent to the websocket: sent when they are let
  // go, or with the backlog when the device signs in again first.
  std::vector<std::string> trattenuti;
  // Group KeyPackages as published, each handed out once, oldest first; the last-resort one is
  // handed out when they run out and never used up. A chosen one, set by the test, goes first.
  std::deque<std::string> pacchetti_di_gruppo;
  std::optional<std::string> pacchetto_di_ripiego;
  std::optional<std::string> pacchetto_scelto;
};

struct Accesso {
  std::string digest;
  std::optional<std::string> chiave;
  std::uint64_t epoca = 0;
};

struct AccountServito {
  protocol::IdentityAddress indirizzo;
  Key32 chiave{};
  std::optional<std::string> nome_utente;
  protocol::SignedDeviceList elenco;
  std::map<Uuid, DispositivoServito> dispositivi;
  std::optional<Accesso> accesso;
  std::uint64_t byte_usati = 0;
  std::vector<std::string> pacchetti;
  // The account chain as published, served with the account's history.
  std::vector<protocol::AttoCatena> atti{};
  // The deposit the account's last rotation left, as the device sent it.
  std::optional<Bytes> ultimo_deposito{};
};

struct IscrizioneServita {
  Key32 sessione{};
  std::uint32_t rimasti = 0;
};

// One recovery custodian: its OPRF key and its enrolments by pseudonym.
struct CustodeServito {
  SecretKey32 chiave;
  std::map<std::string, IscrizioneServita> iscrizioni;
};

struct DettatoServito {
  protocol::IdentityAddress proprietario;
  std::string busta;
  std::uint64_t scade_ms = 0;
};

// An evaluation sent to the inviters' devices, by offer id: how many of the inviter's devices were
// asked, how many answered, and the point one of them evaluated. Only the device that made the
// offer holds it: the inviter's other devices answer with nothing, which must not spend it.
struct ValutazioneInCorso {
  struct Offerta {
    std::size_t chiesti = 0;
    std::size_t risposte = 0;
    std::optional<std::string> punto;
  };
  std::map<std::string, Offerta> offerte;

  // Every offer has its point, or an answer from each device asked.
  bool finita() const {
    return std::ranges::all_of(offerte, [](const auto& o) { return o.second.punto || o.second.risposte >= o.second.chiesti; });
  }
};

struct BlobServito {
  protocol::IdentityAddress proprietario;
  Bytes dati;
  // Empty once the upload is closed or the blob came whole.
  std::string gettone;
  std::uint64_t dichiarato = 0;
  std::optional<std::uint64_t> scade_alle_ms;
};

struct InvitoServito {
  protocol::IdentityAddress proprietario;
  protocol::InvitoSpecie specie = protocol::InvitoSpecie::Contatto;
  std::uint32_t usi = 0;
  std::optional<std::uint32_t> usi_massimi;
  std::optional<std::uint64_t> scade_ms;

  bool scaduto(std::uint64_t ora) const { return scade_ms && *scade_ms <= ora; }
};

// A request that came through a door: its digest, the envelopes it brought, whether the door's
// owner wrote back.
struct RichiestaServita {
  std::string digest;
  std::uint32_t buste = 0;
  bool ha_scritto = false;
};

struct PortaServita {
  protocol::IdentityAddress proprietario;
  std::string specie;
  std::optional<std::uint32_t> usi_massimi;
  std::optional<std::uint64_t> scade_ms;
  std::uint32_t usi = 0;
  bool ritirata = false;
  std::vector<RichiestaServita> richieste;
};

// What the service keeps of an account's first contact: the permissions it gave by digest, the
// version of their revocations, the permission-only setting.
struct PrimoContattoServito {
  std::set<std::string> permessi;
  std::uint64_t versione_revoche = 0;
  bool solo_con_permesso = false;
};

// One group's claims: the epoch it stands at, the change registered for each epoch it left (by
// the epoch left), and the digest of the delivery token registered for each epoch.
struct CambioRegistrato {
  std::optional<std::string> commit_digest;
};

struct GruppoServito {
  std::uint64_t epoca = 0;
  std::map<std::uint64_t, CambioRegistrato> cambi;
  std::map<std::uint64_t, std::string> gettoni;
};

// An answered request, kept under its idempotency key.
struct Ricordata {
  std::string impronta;
  Risposta risposta;
};

struct Dati {
  Dati(Impostazioni impostazioni, std::uint64_t ora);

  std::mutex m;
  Impostazioni imp;
  RegistroKt kt;
  std::map<protocol::IdentityAddress, AccountServito> account;
  std::map<std::string, protocol::IdentityAddress> per_nome;
  std::map<std::string, BlobServito> blob;
  // Every blob this run took, by id, with its declared size, kept when the blob goes: what the
  // service ever held, for a test to ask.
  std::map<std::string, std::uint64_t> blob_mai_tenuti;
  std::map<std::string, Ricordata> idempotenza;
  std::map<std::string, GruppoServito> gruppi;
  // The message id given to each websocket send key.
  std::map<std::string, std::string> invii;
  // When each answer above was kept, oldest first, with its kind and key; those read from the
  // file count from the start.
  std::multimap<std::uint64_t, std::pair<std::string_view, std::string>> risposte_per_ora;
  std::uint64_t prossimo_messaggio = 1;
  protocol::ElencoDeiNomi elenco;
  std::vector<SecretKey32> radici;
  // Provisioning envelopes by mailbox.
  std::map<std::string, std::string> caselle;
  // Where each mailbox's link stands; a mailbox never seen has none.
  std::map<std::string, protocol::StatoCollegamento> fasi_collegamento;
  // The access log by device: its last record.
  std::map<Uuid, protocol::AccessoDispositivo> accessi;
  // Access invitations by digest, dictated-invitation envelopes by id, reports received.
  std::map<std::string, InvitoServito> inviti;
  std::map<std::string, DettatoServito> dettati;
  // By request id; the waiting handler wakes up on each answer.
  std::map<std::string, ValutazioneInCorso> valutazioni;
  std::condition_variable_any risposta_di_valutazione;
  std::vector<protocol::Segnalazione> segnalazioni;
  SecretKey32 chiave_dei_buoni;
  std::array<CustodeServito, 3> custodi;
  // The accounts of the rotations announced, by attempt.
  std::map<std::string, protocol::IdentityAddress> rotazioni_annunciate;
  // Doors by digest, the first contact of each account.
  std::map<std::string, PortaServita> porte;
  std::map<protocol::IdentityAddress, PrimoContattoServito> primo_contatto;
  // The reply of /v1/policy by realm text.
  std::map<std::string, std::string> policy;
  // Stato::tieni by name.
  std::map<std::string, std::string> tenuti;

  // The file behind the state, and what it holds now of the records found by comparing states.
  std::optional<Archivio> archivio;
  Istantanea scritta;
  // What a burst multiplies is written record by record as it changes, never compared: held
  // frames, answered requests, the sends' message ids, blobs and accounts (by id and by address,
  // taken as they stand at the save) and the log's entries (append only). Compared, a thousand
  // accounts made every request rewrite them all.
  Cambi cambi;
  std::set<std::string> blob_cambiati;
  std::set<protocol::IdentityAddress> account_cambiati;
  std::size_t voci_scritte = 0;
  // Orders the held frames in the file.
  std::uint64_t prossima_tenuta = 0;
  // The bytes of record text the saves have made, a removed record's by its key: what the file
  // costs the service.
  std::uint64_t byte_salvati = 0;
  // While set, frames for devices are queued but not sent to their websockets.
  bool consegne_trattenute = false;
  // Pongs written to websockets, for tests that must know a ping was answered.
  std::uint64_t pong_mandati = 0;
  // The message frames senders handed in for each device this run, as a real service sees its
  // traffic: a test tells by it what went through the service and what went around it.
  std::map<std::pair<protocol::IdentityAddress, Uuid>, std::uint64_t> messaggi_presi;

  std::uint64_t ora() const { return imp.orologio_ms(); }
  // Writes what changed since the last call to the file, if there is one.
  void salva();
  // The same for a change of the records written at each change alone: no new snapshot of the
  // rest is taken.
  void salva_cambi();
  // The account, noted as changed: whoever looks one up may change it.
  AccountServito* trova(const protocol::IdentityAddress& indirizzo);
  // The account for a change of its mailboxes alone, which are written at each change: its own
  // record, with every prekey it holds, is not written again.
  AccountServito* trova_per_la_casella(const protocol::IdentityAddress& indirizzo);
  AccountServito* trova_nome(std::string_view nome);
  AccountServito* trova_aci(const Uuid& aci);
  // The account for a request that only reads it: its record is not written again.
  const AccountServito* guarda_nome(std::string_view nome) const;
  const AccountServito* guarda_aci(const Uuid& aci) const;
  std::string nuovo_messaggio();
  // Queues the frame and hands it to the device's websocket when one is signed in.
  void consegna(AccountServito& destinatario, const Uuid& dispositivo, const std::string& id, std::string frame);
  // A message a sender handed in: counted for its recipient, then queued as above.
  void prendi_messaggio(AccountServito& destinatario, const Uuid& dispositivo, const std::string& id, std::string frame);
  // The device's ack: the frame leaves its mailbox.
  void togli_dalla_casella(AccountServito& destinatario, const Uuid& dispositivo, const std::string& id);
  // The answer kept under an idempotency key, and all of them forgotten.
  void ricorda(const std::string& chiave, Ricordata risposta);
  void dimentica_risposte();
  // The message id given to a websocket send key.
  void ricorda_invio(const std::string& chiave, const std::string& id);
  // A key is answered as before for a day, as the real service does; older answers go.
  void sfronda_risposte();
  // The blob was made, changed or removed.
  void blob_cambiato(const std::string& id);
};

// Holds the state's lock for a change, and writes the change to the file before letting go;
// with `&Dati::salva_cambi`, a change of the records written at each change alone (an ack).
class Modifica {
 public:
  explicit Modifica(Dati& d, void (Dati::*salva)() = &Dati::salva) : d_(d), salva_(salva), l_(d.m) {}
  ~Modifica() { (d_.*salva_)(); }
  Modifica(const Modifica&) = delete;
  Modifica& operator=(const Modifica&) = delete;

 private:
  Dati& d_;
  void (Dati::*salva_)();
  std::lock_guard<std::mutex> l_;
};

}  // namespace qv::servizio
