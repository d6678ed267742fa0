#pragma once
// The voice recorder's session over GStreamer: the default audio source of the session (the
// sound server's), mixed and resampled here to 16-bit mono, encoded to AAC and muxed into an
// MPEG-4 file held in a fixed block of memory that is wiped once the file is copied out.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "sistema/sessione_vocale.hpp"

namespace qv::desktop {

// The session's default source, the sound server's.
inline constexpr std::string_view kMicrofonoDelSistema = "pulsesrc";

// `sorgente` is the capture end of the pipeline in GStreamer's description syntax: the
// session's default source unless a test feeds a file.
[[nodiscard]] std::expected<std::unique_ptr<Sessione>, ErroreVocale> open_gst_session(
    const Formato& formato, const std::string& sorgente = std::string(kMicrofonoDelSistema));

}  // namespace qv::desktop
