#pragma once
// What the attachments area keeps of one engine in memory, for the area's own sources only.

#include <set>
#include <string>

#include "allegati/caricamenti.hpp"
#include "allegati/foto_condivisa.hpp"
#include "allegati/orfani.hpp"
#include "qv/client/allegati.hpp"
#include "qv/esecuzione/custodito.hpp"

namespace qv::client {

struct Allegati::Stato {
  explicit Stato(const esecuzione::Orologio& orologio) : limitatore_orfani{orologio} {}

  esecuzione::Custodito<Caricamenti> caricamenti;
  StatoFotoCondivisa foto_condivisa;
  // The conversations (address texts) whose shared wallpaper is downloading: one download each.
  esecuzione::Custodito<std::set<std::string>> sfondi_in_download;
  // Its own mutex, taken with no other held.
  LimitatoreOrfani limitatore_orfani;
};

inline Allegati::Stato& stato_di(Allegati& allegati) { return *allegati.stato_; }

}  // namespace qv::client
