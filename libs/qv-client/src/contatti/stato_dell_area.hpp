#pragma once
// What the contacts area keeps of one engine in memory, for the area's own sources only.

#include <atomic>
#include <cstdint>

#include "contatti/codice_ricordato.hpp"
#include "contatti/dettati.hpp"
#include "qv/client/contatti.hpp"

namespace qv::client {

struct Contatti::Stato {
  // Its own mutex, taken with no other held.
  OfferteDettate offerte_dettate;
  CodiceDettatoRicordato ultimo_codice_dettato;
  std::atomic<std::uint64_t> recisi_distrutti{0};
  // Stored under the store mutex, beside the write or the read it follows; read with no lock.
  std::atomic<bool> passa_dal_server{true};
};

inline Contatti::Stato& stato_di(Contatti& contatti) { return *contatti.stato_; }

}  // namespace qv::client
