#pragma once
// What the call window is told to do with its media, and the user's actions read from the
// names the window sends.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/chiamata/errore.hpp"
#include "qv/chiamata/maglia/eventi.hpp"
#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"

namespace qv::chiamata {

struct AzioneMedia {
  std::optional<std::uint64_t> conn;
  std::optional<std::uint64_t> op;
  std::string cosa;
  std::optional<std::string> sdp;
  std::optional<std::string> candidato;
  std::optional<std::string> mid;
  std::optional<bool> acceso;
  std::optional<bool> riannodo;
  std::optional<bool> video;
  std::optional<bool> frontale;
  std::optional<bool> altoparlante;
  std::optional<bool> audio;
  bool operator==(const AzioneMedia&) const = default;
};

// Nothing for an effect the host carries out itself (signals, timers, log lines, views).
std::optional<AzioneMedia> azione_media_da_effetto(const EffettoDellaChiamata& effetto);
AzioneMedia azione_media_semplice(std::string cosa);

std::expected<EventoDellaChiamata, ChiamataError> azione_da_testo(std::string_view cosa);

// The group-call event for what the window and the user sent, while a group call runs;
// nothing for what reaches the mesh by its own roads (peer signals, ICE servers, timers).
std::optional<EventoDellaMaglia> evento_per_la_maglia(EventoDellaChiamata evento);

}  // namespace qv::chiamata
