#include <atomic>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scelte.hpp"
#include "sistema/dialoghi.hpp"

namespace qv::desktop::comandi {
namespace {

// One file dialog of this program at a time.
std::atomic<bool> dialogo_aperto{false};

// The dialog counts as closed however its call ends, a throw included.
struct DialogoAperto {
  DialogoAperto(const DialogoAperto&) = delete;
  DialogoAperto& operator=(const DialogoAperto&) = delete;
  DialogoAperto() = default;
  ~DialogoAperto() { dialogo_aperto.store(false); }
};

}  // namespace

protocol::json::Value desktop_scegli_file(const Contesto&, argomenti::desktop_scegli_file a) {
  bool atteso = false;
  if (!dialogo_aperto.compare_exchange_strong(atteso, true)) return ok_reply(protocol::json::Value{});
  auto scelto = [] {
    const DialogoAperto aperto;
    return file_dialogs()->pick_file_to_open();
  }();
  if (!scelto) return error_reply(scelto.error());
  if (!*scelto) return ok_reply(protocol::json::Value{});
  auto vista = register_scelta(a.scelte, **scelto, a.scelte.adesso());
  if (!vista) return error_reply(vista.error());
  return ok_reply(scelta_view_json(*vista));
}

}  // namespace qv::desktop::comandi
