#pragma once
// The call window's peer connection on GStreamer's webrtcbin: Opus from the microphone (or a
// tone) over DTLS-SRTP, our screen as VP8 on a sending transceiver of its own and the peer's
// decoded into our window (with MORVANE_PROVA_SCHERMO_RICEVUTO set, test runs only, its last
// picture kept at that path as a PNG), a data channel agreed on both sides in advance, trickled
// candidates.
// ICE keep-alives are binding requests that must be answered, so a peer that vanishes turns the
// ICE state to failed within a minute, as consent freshness asks; a few seconds of its silence
// already report the connection disconnected (veglia_del_pari.hpp).
// GStreamer's DTLS takes any certificate, so the connection proves the peer's against the remote
// description's fingerprints (impronta_del_pari.hpp): until then only DTLS passes, and a peer
// refused gets and gives nothing more. Each connection shows a certificate made for it alone
// (with MORVANE_PROVA_IMPRONTA_ALTRA=1, test runs only, its descriptions name another).

#include <expected>
#include <memory>

#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::webrtc {

[[nodiscard]] std::expected<std::unique_ptr<Connessione>, ErroreWebrtc> apri_connessione_gst(
    const OpzioniConnessione& opzioni, Ascoltatore ascoltatore);

}  // namespace qv::desktop::webrtc
