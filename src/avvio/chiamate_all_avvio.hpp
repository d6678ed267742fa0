#pragma once
// The calls' share of core start: the queue of outgoing call signals and its thread, the host's
// ties to the program, the call cell and the managed state `Chiamate`; and the engine-event
// hook's road to the router.

#include <span>

#include "avvio/fili_delle_chiamate.hpp"
#include "chiamate/ambiente.hpp"
#include "chiamate/ambiente_della_maglia.hpp"
#include "qv/client/eventi/eventi.hpp"

namespace qv::desktop {

class Programma;

// The queue's item for one signal of the one-to-one call, addressed by the conversation's
// sending key.
VoceDellaCoda queued_item(chiamate::SegnaleInUscita segnale, esecuzione::Istante adesso);

// The queue's item for a signal to one member's device, or for the announcement to the group.
VoceDellaCoda queued_group_item(chiamate::SegnaleDelGruppoInUscita segnale, esecuzione::Istante adesso);

// Once, after the core's states are registered.
void start_calls(Programma& programma);

// Every batch of engine events; nothing before `start_calls`.
void route_call_events(Programma& programma, std::span<const client::ClientEvent> eventi);

}  // namespace qv::desktop
