#pragma once
// What the group-call mesh asks of the desktop, through the host of its cell. As for the
// one-to-one call, every operation runs under the cell's lock on the stepping thread; none
// blocks or steps a cell: what takes time answers later through the callback it is given.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/maglia/eventi.hpp"
#include "qv/chiamata/vista/call_view.hpp"

namespace qv::desktop::chiamate {

// A signal for one member's device, or the announcement to the whole group.
using SegnaleDelGruppoInUscita = std::variant<chiamata::effetto_maglia::SegnaleAlMembro, chiamata::effetto_maglia::AvvisoAlGruppo>;

class AmbienteDellaMaglia {
 public:
  virtual ~AmbienteDellaMaglia() = default;
  virtual std::uint64_t now_unix_ms() = 0;
  virtual void send_signal(SegnaleDelGruppoInUscita segnale) = 0;
  // Never empty.
  virtual void deliver_actions(std::vector<chiamata::AzioneMedia> azioni) = 0;
  virtual void emit_view(chiamata::CallView vista) = 0;
  virtual void log_line(std::string riga) = 0;
  // The answer comes once on another thread; none when the core cannot say.
  virtual void start_group_authorization(std::string group_id,
                                         std::function<void(std::optional<chiamata::RispostaDiAutorizzazione>)> risposta) = 0;
  virtual void refresh_ice() = 0;
  virtual void ask_ice_servers(std::uint64_t attesa_ms, std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta) = 0;
  virtual void forget_proposal() = 0;
  // The one-to-one call hears that a group call began or ended here.
  virtual void busy_in_group(bool occupato) = 0;
};

}  // namespace qv::desktop::chiamate
