#pragma once
// Whether a connection of the current call must go through relays only: decided from the peer
// on that connection and the account's setting and contacts, and recorded in the connection
// table. The call window's media stack asks it when it builds a connection, and the window's
// command asks it for a window that wants to know.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chiamate/etichette_del_gruppo.hpp"

namespace qv::desktop {

class Nucleo;
struct Chiamate;

namespace chiamate {

enum class TipoDiPari : std::uint8_t { Nessuno, UnoAUno, MembroDelGruppo };

struct PariDellaConnessione {
  TipoDiPari tipo = TipoDiPari::Nessuno;
  // The one-to-one call's peer, or the label by which the mesh knows the member.
  std::string testo;
  // The member's group.
  std::string gruppo;
};

// What the decision reads of the account.
struct LettureDellaPolitica {
  // Relays only with that peer: the setting says so, or the peer is no live contact.
  std::function<bool(std::string_view peer)> relay_per_il_contatto;
  // The peer of the first conversation whose sending key is that text; none when no
  // conversation has it or the list cannot be read.
  std::function<std::optional<std::string>(std::string_view chiave_invio)> pari_della_chiave;
  // The labels each account goes by in that group.
  std::function<EtichetteDelGruppo(std::string_view group_id)> etichette_del_gruppo;
};

// Every doubt falls on the side of relays only.
bool decidi_relay_solo(const PariDellaConnessione& pari, const LettureDellaPolitica& letture);

// The peer on that connection of the call that is current; kind none when there is no such peer.
PariDellaConnessione peer_of_connection(Chiamate& chiamate, std::uint64_t conn);

struct PoliticaDellaConnessione {
  bool solo_relay = true;
  // The gate was open when it was decided: the table will not take another answer for it.
  bool definitiva = false;
};

// Decides for that connection from the account behind `nucleo` (relays only while there is no
// account to read) and records the decision with the gate read before deciding. Answers the
// state the table holds after recording, which is not always the decision.
PoliticaDellaConnessione ask_ice_policy(Chiamate& chiamate, const Nucleo* nucleo, std::uint64_t conn);

}  // namespace chiamate
}  // namespace qv::desktop
