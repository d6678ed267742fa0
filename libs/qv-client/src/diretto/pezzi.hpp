#pragma once
// An attachment's pieces over a direct file channel: where each piece lies in the sealed copy,
// the holder's loop that serves the pieces asked for, and the saver's loop that asks for the
// missing ones and keeps only those that open. Either end stops at the first message that
// breaks the exchange.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>

#include "diretto/canale_file.hpp"
#include "diretto/messaggi_dei_pezzi.hpp"
#include "qv/client/client_config.hpp"
#include "qv/client/media.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::client {

inline constexpr std::size_t kRichiesteInCoda = 8;
inline constexpr std::size_t kRichiesteInVolo = 3;
inline constexpr unsigned kInviiPerPezzo = 2;
inline constexpr std::size_t kTroppoInUscita = 1'048'575;
inline constexpr std::chrono::milliseconds kApertura{10'000};
inline constexpr std::chrono::milliseconds kDurataMassima{1'800'000};

// The pieces of one attachment's sealed copy: each is one sealed chunk, opened alone.
struct PianoDeiPezzi {
  std::uint64_t pezzi = 0;
  std::uint64_t pezzo = 0;
  std::uint64_t sigillato = 0;
  protocol::StreamChunkChecker verifica;
};

// None when the key is not 32 bytes or the sealed stream's rules refuse the sizes.
std::optional<PianoDeiPezzi> piece_plan_of(const protocol::AttachmentRef& ref, std::uint64_t pezzo);
std::uint64_t piece_offset(const PianoDeiPezzi& piano, std::uint64_t i);
// 0 past the last piece.
std::uint64_t piece_length(const PianoDeiPezzi& piano, std::uint64_t i);

enum class FineDelServizio : std::uint8_t {
  // The channel failed or closed.
  chiuso,
  durata,
  silenzio,
  scaduto,
  // Anything but a request for an existing piece, the goodbye included.
  richiesta_non_valida,
  troppe_richieste,
  // A piece asked for a third time.
  richiesto_ancora,
  lettura,
  invio,
};

// Serves the pieces asked for from the local sealed copy `id` until the exchange ends, or as
// closed once `fermo` asks; `scade_alle_ms` is the attachment's expiry on `orologio`'s wall clock.
FineDelServizio serve_pieces(CanaleFileDiretto& canale, const MediaStore& media, std::string_view id,
                             const PianoDeiPezzi& piano, const ImpostazioniFileDiretti& impostazioni,
                             std::optional<std::uint64_t> scade_alle_ms, const esecuzione::Orologio& orologio,
                             std::stop_token fermo = {});

enum class EsitoScaricamento : std::uint8_t { completo = 18, mai_aperto = 13, interrotto = 14, fuori_tempo = 17 };

struct ConteggioPezzi {
  // Opened and written at their place.
  std::uint64_t ricevuti = 0;
  // Arrived whole and did not open.
  std::uint64_t rifiutati = 0;
  bool operator==(const ConteggioPezzi&) const = default;
};

// Asks for the missing pieces, at most three in flight, and writes each one that opens into
// the local file `id` at its place; `a_ogni_pezzo` hears the count after each whole piece. Leaves
// the channel open; a stop ends it as interrupted.
EsitoScaricamento download_missing_pieces(CanaleFileDiretto& canale, const MediaStore& media, std::string_view id,
                                          const PianoDeiPezzi& piano, std::deque<std::uint64_t> mancanti,
                                          const ImpostazioniFileDiretti& impostazioni, ConteggioPezzi& conteggio,
                                          std::stop_token fermo = {},
                                          const std::function<void(const ConteggioPezzi&)>& a_ogni_pezzo = {});

}  // namespace qv::client
