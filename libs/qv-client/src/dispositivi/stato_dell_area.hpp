#pragma once
// What the devices area keeps of one engine in memory, for the area's own sources only: the
// link preparations of a new device, the count of re-entries running and the turn of the name
// announcements.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "dispositivi/elenchi.hpp"
#include "dispositivi/esportazione.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/turno.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"

namespace qv::client {

struct PreparazioneCollegamento {
  // Shared with the candidates that a completion copies out of the slots.
  std::shared_ptr<const protocol::IdentityKeyPair> identita;
  SecretKey32 segreto_di_messa_in_servizio;
  protocol::DeviceLinkCode codice{};
  std::uint64_t created_ms = 0;
};

struct PreparazioniCollegamento {
  std::optional<PreparazioneCollegamento> corrente;
  std::optional<PreparazioneCollegamento> precedente;
};

inline constexpr std::int64_t kDurataDelCollegamentoMs = 300'000;

// Lock order: the lifetime and the slots are each taken alone, the lifetime first, never
// across a request; the counter is atomic, raised under the store mutex.
struct Dispositivi::Stato {
  // Negative: preparations never expire.
  esecuzione::Custodito<std::int64_t> durata_collegamento_ms{kDurataDelCollegamentoMs};
  esecuzione::Custodito<PreparazioniCollegamento> preparazioni;
  std::atomic<std::uint32_t> rientri{0};
  // Two announcements at once would each find the name due and each send it.
  esecuzione::Turno annuncio_del_nome;
  std::shared_ptr<ElenchiDellAccount> elenchi = lists_from_key_directory();
  // Set once, before the engine runs.
  std::shared_ptr<ScrittoreDiEsportazione> esportazione = export_writer_absent();
};

inline Dispositivi::Stato& stato_di(Dispositivi& dispositivi) { return *dispositivi.stato_; }

}  // namespace qv::client
