#pragma once
// The call window that currently shows the call, and the test that lets only that window obey
// the commands meant for it.

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/chiamata/azioni/azioni.hpp"

namespace qv::desktop::chiamate {

inline constexpr std::string_view kSoloDallaFinestra = "questo comando e' della finestra della chiamata";

// Shared by every thread that presents, wakes or closes a call window; both members are read
// and written under `lock` only.
struct FinestraCorrente {
  std::mutex lock;
  std::optional<std::string> etichetta;
  std::vector<chiamata::AzioneMedia> azioni;
};

inline constexpr std::size_t kAzioniInCodaAlPiu = 4096;

// Queues one delivery for the current window: a batch that presents a window starts the queue
// afresh from its last "presenta"; past the cap the oldest actions go.
void accoda_azioni(FinestraCorrente& finestra, std::vector<chiamata::AzioneMedia> azioni);

// Only a "chiamata-…" label equal to the recorded one, byte for byte.
bool is_current_call_window(const std::optional<std::string>& registrata, std::string_view chiamante);

std::expected<void, std::string> solo_dalla_finestra_della_chiamata(FinestraCorrente& finestra, std::string_view chiamante);

// The test and the taking are one step, so a batch queued meanwhile is taken whole or left for
// the next pull; a refused caller leaves the queue as it was.
std::expected<std::vector<chiamata::AzioneMedia>, std::string> take_actions_for_window(FinestraCorrente& finestra,
                                                                                        std::string_view chiamante);

}  // namespace qv::desktop::chiamate
