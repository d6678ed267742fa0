/*
 * Reports whether first contact is limited to holders of a permission, and what would stand in the
 * way of that limit. The stored setting and the readiness are read separately, and obstacle turns
 * the readiness into the object the page receives. An empty ostacolo has two meanings, which
 * verificato tells apart: true when nothing stands in the way, false when the readiness could not
 * be worked out.
 */
#include <variant>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/client/facciata/prontezza.hpp"

namespace qv::desktop::comandi {
namespace {

// What stands in the way of turning it on; none when nothing does.
protocol::json::Value obstacle(const qv::client::ProntezzaSoloConPermesso& prontezza) {
  namespace p = qv::client::prontezza;
  // Both kinds of obstacle carry the same keys, with empty values where one does not apply, so a
  // reader can tell them apart by motivo alone.
  if (const auto* indietro = std::get_if<p::DispositiviIndietro>(&prontezza)) {
    varco::Oggetto o;
    o.text("motivo", "dispositivi_indietro").u64("quanti", indietro->quanti).put("mancano", {}).put("pronto_dal_ms", {});
    return *std::move(o).take();
  }
  // For example, 3 contacts without a permission and no end time give mancano 3 and a null
  // pronto_dal_ms.
  if (const auto* migrazione = std::get_if<p::MigrazioneInCorso>(&prontezza)) {
    varco::Oggetto o;
    o.text("motivo", "migrazione_in_corso")
        .put("quanti", {})
        .u64("mancano", migrazione->contatti_senza_permesso)
        .u64_or_null("pronto_dal_ms", migrazione->fino_a_ms);
    return *std::move(o).take();
  }
  return {};
}

}  // namespace

// An obstacle that cannot be worked out is no failure: it is told as not verified.
protocol::json::Value qv_client_solo_chi_ha_un_mio_permesso(const Contesto&,
                                                           argomenti::qv_client_solo_chi_ha_un_mio_permesso a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto stato = qv::client::load_primo_contatto_locked(client);
    // Unlike the readiness below, the setting itself is required: failing to read it ends the
    // command.
    if (!stato) return guaio_reply(guaio_from_client_error(stato.error()));
    auto prontezza = qv::client::solo_con_permesso_readiness(client, a.nucleo.piattaforma.orologio->unix_ms());
    return ok_object(varco::Oggetto()
                         .flag("acceso", stato->solo_con_permesso)
                         .flag("verificato", prontezza.has_value())
                         .put("ostacolo", prontezza ? obstacle(*prontezza) : protocol::json::Value{}));
  });
}

}  // namespace qv::desktop::comandi
