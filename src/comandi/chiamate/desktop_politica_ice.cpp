#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "chiamate/chiamate.hpp"
#include "chiamate/finestra.hpp"
#include "chiamate/router.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/motore.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::desktop::comandi {

namespace {

enum class TipoDiPari { Nessuno, UnoAUno, MembroDelGruppo };

struct Pari {
  TipoDiPari tipo = TipoDiPari::Nessuno;
  std::string testo;
};

Pari peer_of_connection(Chiamate& chiamate, std::uint64_t conn) {
  if (chiamate.maglia->attiva()) {
    auto membro = chiamate::mesh_peer_name_for(*chiamate.maglia, conn);
    if (!membro) return {};
    return {TipoDiPari::MembroDelGruppo, std::move(*membro)};
  }
  auto peer = chiamate::call_peer_of(*chiamate.chiamata);
  if (!peer) return {};
  return {TipoDiPari::UnoAUno, std::move(*peer)};
}

// Every doubt falls on the side of relays only.
bool decidi_relay_solo(const Pari& pari, qv::client::Client& client) {
  switch (pari.tipo) {
    case TipoDiPari::UnoAUno:
      return qv::client::relay_only_for_peer(client, pari.testo);
    case TipoDiPari::MembroDelGruppo: {
      auto conversazioni = qv::client::conversations(client);
      if (!conversazioni) return true;
      for (const auto& c : *conversazioni) {
        if (c.chiave_invio == pari.testo) return qv::client::relay_only_for_peer(client, c.peer);
      }
      return true;
    }
    case TipoDiPari::Nessuno:
      break;
  }
  return true;
}

bool decision_of(const Pari& pari, const Nucleo& nucleo) {
  try {
    auto aperto = open_engine(nucleo);
    if (!aperto) return true;
    return decidi_relay_solo(pari, aperto->motore);
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

// Whether a connection of the current call must go through relays only, as recorded for it.
protocol::json::Value desktop_politica_ice(const Contesto& contesto, argomenti::desktop_politica_ice a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  const Pari pari = peer_of_connection(a.chiamate, a.conn);
  const bool cancello = chiamate::needs_window_gate(a.chiamate);
  const bool relay_solo = decision_of(pari, a.nucleo);
  return varco::reply_json_ice_policy(chiamate::record_ice_policy(a.chiamate, a.conn, relay_solo, cancello));
}

}  // namespace qv::desktop::comandi
