#include <cstdio>

#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"
#include "sistema/appunti.hpp"
#include "viste/inviti_incollati.hpp"

namespace qv::desktop::comandi {

namespace {

inline constexpr std::size_t kUnitaLette = 32'768;

}  // namespace

// An invite found on the clipboard leaves it, unless something else was copied meanwhile; a
// run without a clipboard has nothing to find.
protocol::json::Value desktop_ho_un_invito(const Contesto& contesto, argomenti::desktop_ho_un_invito) {
  const auto& appunti = contesto.applicazione.pc.appunti;
  if (!appunti) return varco::reply_json_opt_string(std::optional<std::string>{});
  auto letto = appunti->read_clipboard_text(kUnitaLette);
  if (!letto) return error_reply(letto.error());
  if (!letto->testo || !letto->numero) return varco::reply_json_opt_string(std::optional<std::string>{});
  auto invito = find_invite_word(*letto->testo);
  if (!invito) return varco::reply_json_opt_string(std::optional<std::string>{});
  if (auto svuotati = appunti->clear_clipboard_if_unchanged(*letto->numero); !svuotati) {
    std::fprintf(stderr, "morvane: gli appunti con l'invito non si svuotano: %s\n", svuotati.error().c_str());
  }
  return varco::reply_json_opt_string(std::move(invito));
}

}  // namespace qv::desktop::comandi
