#pragma once
// What the receiving area keeps of one engine in memory, never stored, for the area's own
// sources only.
//
// Lock order: each member has its own mutex, held only for a lookup or a small update, never
// together with another or with the store mutex and never across an await.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qv/client/chiavi.hpp"
#include "qv/esecuzione/custodito.hpp"
#include "qv/client/ricezione.hpp"
#include "ricezione/cronologia.hpp"
#include "ricezione/elaborazione.hpp"
#include "ricezione/testa.hpp"

namespace qv::client {

struct Ricezione::Stato {
  std::shared_ptr<ElaborazioneUnoAUno> elaborazione = one_to_one_processing();
  std::shared_ptr<ControlloDellaTesta> dopo_il_commit = chain_head_check();
  // Notice key to the time in ms of its last notice: "avviso:" keys, own-device keys, "muta:" keys.
  esecuzione::Custodito<std::map<std::string, std::uint64_t>> notice_times;
  // Sender's address text to the local time in ms its device list was last asked for.
  esecuzione::Custodito<std::map<std::string, std::uint64_t>> device_list_refresh_times;
  std::uint64_t device_list_refresh_interval_ms = 60'000;
  // Called once at the next new session with one of our own devices.
  esecuzione::Custodito<std::function<void()>> own_device_callback;
  // Overrides the size up to which a history archive is taken into memory.
  esecuzione::Custodito<std::optional<std::uint64_t>> history_memory_limit;
  std::shared_ptr<ImportoDellArchivio> importo_archivio = no_archive_import_yet();
  // When each account's log was last compared against a head that a message carried.
  esecuzione::Custodito<CancelloDellaCatena> chain_gate;
  // What the last delivery committed, for the next one from the same device: the session is
  // neither read nor rebuilt while the store's version stands.
  esecuzione::Custodito<std::optional<SessioneViva>> sessione_viva;
};

inline Ricezione::Stato& stato_di(Ricezione& ricezione) { return *ricezione.stato_; }

}  // namespace qv::client
