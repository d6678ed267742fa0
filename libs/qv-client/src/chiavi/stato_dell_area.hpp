#pragma once
// What the keys area keeps of one engine in memory, for the area's own sources only.

#include <atomic>

#include "chiavi/elenchi.hpp"
#include "chiavi/identita_in_memoria.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/esecuzione/custodito.hpp"

namespace qv::client {

struct Chiavi::Stato {
  esecuzione::Custodito<ChiaviDAccessoRifiutate> refused_access_keys;
  // A seal's side data reads it under the store mutex: it is never held while the store mutex
  // is taken. Its other uses take it with no other lock held.
  esecuzione::Custodito<CopiaDelNostroElenco> own_list_cache;
  esecuzione::Custodito<IdentitaInMemoria> own_identity_cache;
  // Changed only by exchange: at most one prekey renewal runs.
  std::atomic<bool> prekey_renewal_running{false};
  esecuzione::Turno turno_della_cura;
  GuardieInVolo guardie;
};

inline Chiavi::Stato& stato_di(Chiavi& chiavi) { return *chiavi.stato_; }

}  // namespace qv::client
