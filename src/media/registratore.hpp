#pragma once
// The voice recorder: one recording at a time on a thread of its own that reads the
// microphone through a platform session and hands the samples back to its encoder, the
// finished notes waiting to be sent, and the progress the interface polls. Every buffer that
// held audio is wiped before its memory goes.
//
// Lock order: the recorder's state before a recording's progress; the recording thread takes
// only the progress.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nucleo/guaio.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "sistema/sessione_vocale.hpp"
#include "sistema/vocali.hpp"

namespace qv::desktop {

Guaio vocale_error_to_guaio(const ErroreVocale& errore);

inline constexpr std::string_view kMicrofonoCaduto = "vocale_microfono_caduto";

// A finished note waiting to be sent, its audio wiped when it goes.
struct VocalePronto {
  SecretBytes file;
  std::vector<std::uint8_t> onda;
  esecuzione::Istante fatto{};
  std::uint64_t id = 0;
  std::uint32_t durata_ms = 0;
};

struct VocaleFermato {
  std::vector<std::uint8_t> onda;
  std::uint64_t id = 0;
  std::uint32_t durata_ms = 0;
};

struct ProgressoVocale {
  std::uint32_t durata_ms = 0;
  std::vector<std::uint8_t> livelli;  // the last 40 at most, oldest first
  bool al_tetto = false;
  std::optional<std::string> guasto;  // a code, once the recording ended by itself
};

inline constexpr std::uint32_t kDurataMassimaMs = 600'000;
inline constexpr std::size_t kVocaliPronti = 4;

struct Registratore {
  Registratore(ApriSessione apri_sessione, std::shared_ptr<const esecuzione::Orologio> orologio_monotono);
  ~Registratore();
  Registratore(const Registratore&) = delete;
  Registratore& operator=(const Registratore&) = delete;

  // The monotonic clock the notes' ages are read on.
  const std::shared_ptr<const esecuzione::Orologio> orologio;

  // Returns once the microphone is open and the encoder ready.
  [[nodiscard]] std::expected<void, ErroreVocale> start_voice_recording();
  [[nodiscard]] std::expected<VocaleFermato, ErroreVocale> stop_voice_recording(esecuzione::Istante now);
  // True when there was a recording or a note waiting.
  bool cancel_voice_recording();
  [[nodiscard]] std::optional<ProgressoVocale> voice_recording_progress();
  [[nodiscard]] std::expected<VocalePronto, ErroreVocale> take_vocale(std::uint64_t id, esecuzione::Istante now);
  // A note whose sending failed; with four waiting the oldest goes, its audio wiped.
  void put_back_vocale(VocalePronto nota);

  struct Registrazione;

 private:
  void keep_room_locked();

  ApriSessione apri_sessione_;
  std::mutex mutex_;
  std::unique_ptr<Registrazione> registrazione_;
  std::vector<VocalePronto> pronti_;
  std::uint64_t prossimo_id_ = 1;
};

}  // namespace qv::desktop
