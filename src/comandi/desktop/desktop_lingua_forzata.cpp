#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

// This PC forces no language on the interface.
protocol::json::Value desktop_lingua_forzata(const Contesto&, argomenti::desktop_lingua_forzata) {
  return ok_reply(protocol::json::Value{});
}

}  // namespace qv::desktop::comandi
