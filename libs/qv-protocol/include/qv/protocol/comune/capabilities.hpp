#pragma once
// The features a message body uses, as bits of a capability mask, and the one without which
// it cannot be shown.

#include <cstdint>
#include <optional>

#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol {

// The number of a capability that is none of the known bits.
inline constexpr unsigned kUnknownCapabilityIndex = 35;

// One bit per feature, named after the body kinds and members that bring it in. Bit 27 is none.
namespace capability {
inline constexpr std::uint64_t kTesto = 1ULL << 0;
inline constexpr std::uint64_t kAllegato = 1ULL << 1;
inline constexpr std::uint64_t kModifica = 1ULL << 2;
inline constexpr std::uint64_t kReazione = 1ULL << 3;
inline constexpr std::uint64_t kSync = 1ULL << 4;
inline constexpr std::uint64_t kTimer = 1ULL << 5;
// Receipts, and a story seen.
inline constexpr std::uint64_t kRicevuta = 1ULL << 6;
inline constexpr std::uint64_t kTyping = 1ULL << 7;
inline constexpr std::uint64_t kVocale = 1ULL << 8;
inline constexpr std::uint64_t kElimina = 1ULL << 9;
inline constexpr std::uint64_t kInoltrato = 1ULL << 10;
inline constexpr std::uint64_t kChiamata = 1ULL << 11;
inline constexpr std::uint64_t kPosizione = 1ULL << 12;
inline constexpr std::uint64_t kContatto = 1ULL << 13;
inline constexpr std::uint64_t kRichiestaGruppo = 1ULL << 14;
inline constexpr std::uint64_t kStatoConversazione = 1ULL << 15;
inline constexpr std::uint64_t kSticker = 1ULL << 16;
inline constexpr std::uint64_t kCronologia = 1ULL << 17;
// Asking for no screenshots, and telling of one taken.
inline constexpr std::uint64_t kSchermate = 1ULL << 18;
inline constexpr std::uint64_t kChiaveAccesso = 1ULL << 19;
inline constexpr std::uint64_t kChiamataAccettata = 1ULL << 20;
// A message or a story taken back.
inline constexpr std::uint64_t kRitirato = 1ULL << 21;
inline constexpr std::uint64_t kDaUnAgente = 1ULL << 22;
inline constexpr std::uint64_t kNonSiApre = 1ULL << 23;
inline constexpr std::uint64_t kPausa = 1ULL << 24;
inline constexpr std::uint64_t kRichiestaRientro = 1ULL << 25;
inline constexpr std::uint64_t kQuestoDispositivo = 1ULL << 26;
// Protected (view-limited) media, and the notice that it was viewed.
inline constexpr std::uint64_t kVisione = 1ULL << 28;
inline constexpr std::uint64_t kSfondo = 1ULL << 29;
// Stories, and attachments that expire.
inline constexpr std::uint64_t kStoria = 1ULL << 30;
inline constexpr std::uint64_t kChiamataNelTesto = 1ULL << 31;
inline constexpr std::uint64_t kFotoDaRinnovare = 1ULL << 32;
inline constexpr std::uint64_t kSchermo = 1ULL << 33;
inline constexpr std::uint64_t kFileDiretto = 1ULL << 34;
}  // namespace capability

std::uint64_t body_capabilities(const MessageBody& body);
std::optional<std::uint64_t> required_capability_of(const MessageBody& body);
unsigned capability_index(std::uint64_t capability);

// The body that a forward, an agent's wrapper or a sync carries; none for every other kind.
// The capabilities and the fallback texts both look through these three.
const MessageBody* wrapped_body(const MessageBody& body);

}  // namespace qv::protocol
