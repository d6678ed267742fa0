#pragma once
// One direct stream from its first byte: the clear hellos both ways, the keys they give, the
// greetings, and then the frames of an open stream, read in order. A stream that breaks is told
// why and closed; what an open one brings is handed up as receipts and deliveries.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "diretto/connessioni.hpp"

namespace qv::client {

// This device on a stream: who it is, the key it signs with, the verified device list it holds
// for an address (null when none).
struct QuestoDispositivo {
  IdentitaDiretta io;
  const crypto::SigningSeed* chiave_di_identita = nullptr;
  std::function<const protocol::SignedDeviceList*(const protocol::IdentityAddress&)> elenco_verificato;
};

// What a stream keeps of its opening, beside its record.
struct AperturaDiretta {
  RuoloDiretto ruolo = RuoloDiretto::Chiama;
  MioSaluto mio;
  // The listener's proximity key: ours when we listen, the one it gave us when we dial.
  Key32 chiave_di_chi_ascolta{};
  // The device we dialled.
  std::optional<IdentitaDiretta> atteso;
  Bytes saluto_in_arrivo;
  std::optional<ChiaviDellaStretta> chiavi;
  std::optional<LetturaDiretta> lettura;
};

struct StradaDiretta {
  ConnessioneDiretta connessione;
  AperturaDiretta apertura;
};

// A new stream whose clear hello is already queued.
StradaDiretta begin_stream(std::uint64_t conn, RuoloDiretto ruolo, const Key32& chiave_di_chi_ascolta,
                           std::optional<IdentitaDiretta> atteso, std::uint64_t now_ms, RandomSource& random);

struct Arrivi {
  std::vector<protocol::FrameDiretto::Ricevuta> ricevute;
  std::vector<protocol::FrameDiretto::Consegna> consegne;
  // Queued something for the carrier to write.
  bool da_scrivere = false;
  // Closed by this reading: by us with a reason told, or by the peer.
  bool chiusa = false;
};

// Reads what arrived on the stream.
Arrivi receive_on_stream(StradaDiretta& strada, ByteView arrived, const QuestoDispositivo& noi, std::uint64_t now_ms);

}  // namespace qv::client
