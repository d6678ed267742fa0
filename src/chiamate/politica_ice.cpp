/*
 * Decides whether one connection of the current call may go direct, and has the table record the
 * answer. The control path is peer_of_connection, then decision_of, then record_ice_policy in the
 * router. The account is read through a client opened for that one decision.
 */
#include "chiamate/politica_ice.hpp"

#include <exception>
#include <utility>

#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "nucleo/client_aperto.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/riservatezza.hpp"

namespace qv::desktop::chiamate {

namespace {

// The lambdas hold `client` by reference, so the result must not outlive it. decision_of uses it
// within the one call, while `aperto` is alive.
LettureDellaPolitica readings_of(qv::client::Client& client) {
  LettureDellaPolitica l;
  l.relay_per_il_contatto = [&client](std::string_view peer) { return qv::client::relay_only_for_peer(client, peer); };
  l.pari_della_chiave = [&client](std::string_view chiave) -> std::optional<std::string> {
    auto conversazioni = qv::client::conversations(client);
    if (!conversazioni) return std::nullopt;
    for (auto& c : *conversazioni) {
      if (c.chiave_invio == chiave) return std::move(c.peer);
    }
    return std::nullopt;
  };
  l.etichette_del_gruppo = [&client](std::string_view group_id) { return labels_in_group(client, group_id); };
  return l;
}

bool decision_of(const PariDellaConnessione& pari, const Nucleo* nucleo) {
  // Without a known peer the store is not even opened. A client that will not open and a standard
  // exception from a reading give the same answer, true.
  if (nucleo == nullptr || pari.tipo == TipoDiPari::Nessuno) return true;
  try {
    auto aperto = open_facade_client(*nucleo);
    if (!aperto) return true;
    return decidi_relay_solo(pari, readings_of(aperto->client));
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

bool decidi_relay_solo(const PariDellaConnessione& pari, const LettureDellaPolitica& letture) {
  switch (pari.tipo) {
    case TipoDiPari::UnoAUno:
      return letture.relay_per_il_contatto(pari.testo);
    case TipoDiPari::MembroDelGruppo: {
      // The member's account is its conversation's sending key.
      const auto account = account_of_label(letture.etichette_del_gruppo(pari.gruppo), pari.testo);
      auto peer = account ? letture.pari_della_chiave(*account) : std::nullopt;
      // Each missing link ends in true: no account for the label means no peer, and so does an
      // account that no conversation uses as its sending key.
      return !peer || letture.relay_per_il_contatto(*peer);
    }
    case TipoDiPari::Nessuno:
      break;
  }
  return true;
}

PariDellaConnessione peer_of_connection(Chiamate& chiamate, std::uint64_t conn) {
  // While the mesh is active the one-to-one cell is not consulted, even when the mesh knows no
  // member for `conn`; the empty result then leads to relays only.
  if (chiamate.maglia->attiva()) {
    auto membro = mesh_member_for(*chiamate.maglia, conn);
    if (!membro) return {};
    return {TipoDiPari::MembroDelGruppo, std::move(membro->etichetta), std::move(membro->group_id)};
  }
  auto peer = call_peer_of(*chiamate.chiamata);
  if (!peer) return {};
  return {TipoDiPari::UnoAUno, std::move(*peer), {}};
}

PoliticaDellaConnessione ask_ice_policy(Chiamate& chiamate, const Nucleo* nucleo, std::uint64_t conn) {
  const auto pari = peer_of_connection(chiamate, conn);
  // Read before deciding: the call may move on while the store is read.
  const bool cancello = needs_window_gate(chiamate);
  const bool relay_solo = decision_of(pari, nucleo);
  // The gate value is reused, not read again, so `definitiva` speaks of the same gate the table
  // was given.
  return {record_ice_policy(chiamate, conn, relay_solo, cancello), cancello};
}

}  // namespace qv::desktop::chiamate
