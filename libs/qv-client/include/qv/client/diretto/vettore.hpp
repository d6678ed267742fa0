#pragma once
// What the carrier of direct streams meets of the engine: it tells the engine whether it runs,
// which devices it heard nearby, and the bytes each stream brings; it takes the bytes each stream
// has to send. The engine asks it to act through the events "diretto_collega",
// "diretto_da_scrivere", "diretto_chiudi" and "diretto_annuncio".

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qv/client/eventi/da_sollevare.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/frame_diretto.hpp"

namespace qv::client {

struct Engine;

struct StatoDelVettore {
  bool attivo = false;
  bool in_primo_piano = false;
  bool usabile = false;
  // Zero while there is no carrier.
  std::uintptr_t maniglia = 0;
};

// A device heard announcing itself, and where to reach it.
struct VicinoSentito {
  std::string vicino;
  std::vector<std::string> estremi;
  std::uint16_t porta = 0;
  protocol::IdentityAddress indirizzo;
  Uuid dispositivo;
  std::uint64_t periodo = 0;
  std::uint64_t sentito_ms = 0;
};

// The events for the carrier and the interface that do not travel in the event ring: told, in
// order, to the one listener, with no lock held.
using AscoltoDiretto = std::function<void(const EventoDaSollevare&)>;
void listen_direct_events(Engine& engine, AscoltoDiretto ascolto);

// A carrier newly open takes the stored "passa dal server" once: each write of the setting reaches
// direct delivery from then on, by the engine itself.
void set_carrier_state(Engine& engine, const StatoDelVettore& stato);
void note_nearby_device(Engine& engine, VicinoSentito vicino);
// The engine's clock, on which the announcements' periods count.
std::uint64_t carrier_now_ms(Engine& engine);

// What this device announces, sealed under its own proximity key, and the keys under which the
// announcements of contacts open; none while direct delivery may not run.
struct ChiaviDegliAnnunci {
  protocol::IdentityAddress indirizzo;
  Uuid dispositivo;
  Key32 mia{};
  std::vector<std::pair<protocol::IdentityAddress, Key32>> dei_contatti;
};
std::optional<ChiaviDegliAnnunci> announcement_keys(Engine& engine);

// A stream the carrier opened: dialled to a device heard nearby, or accepted. Its first bytes to
// send wait in its queue.
std::uint64_t open_direct_stream(Engine& engine, const std::optional<VicinoSentito>& chiamato);
// What arrived on it; false when the stream is closed and is to be dropped.
bool feed_direct_stream(Engine& engine, std::uint64_t conn, ByteView arrivati);
// The chunks to write, in order; none once nothing waits.
std::vector<Bytes> take_direct_chunks(Engine& engine, std::uint64_t conn);
bool direct_stream_closed(Engine& engine, std::uint64_t conn);
// The carrier lost the stream.
void direct_stream_gone(Engine& engine, std::uint64_t conn);

}  // namespace qv::client
