#include <algorithm>

#include "chiamate/chiamate.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

namespace {

constexpr std::size_t kRigaAlPiu = 200;

// Printable ASCII only, so a line of the window cannot forge or break the log's lines.
bool loggable_line(std::string_view riga) {
  return !riga.empty() && riga.size() <= kRigaAlPiu &&
         std::ranges::all_of(riga, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

// One line of the call window's own diary, into the application log.
protocol::json::Value desktop_diario_chiamata(const Contesto& contesto, argomenti::desktop_diario_chiamata a) {
  if (auto solo = chiamate::solo_dalla_finestra_della_chiamata(*a.chiamate.finestra, contesto.finestra); !solo) {
    return error_reply(solo.error());
  }
  if (!loggable_line(a.riga)) return varco::reply_json_bool(false);
  a.nucleo.log("chiamata webview " + a.riga);
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
