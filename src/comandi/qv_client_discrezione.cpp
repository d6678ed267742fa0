/*
 * Reads one chat's discretion settings from the engine and answers them as a single object, or as
 * the engine's error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/contatti/discrezione.hpp"

namespace qv::desktop::comandi {

// A chat without settings of its own answers the defaults.
protocol::json::Value qv_client_discrezione(const Contesto&, argomenti::qv_client_discrezione a) {
  return with_engine(a.nucleo, [&](qv::client::Client& motore) {
    auto d = qv::client::chat_discrezione(motore.engine(), a.peer);
    if (!d) return guaio_reply(guaio_from_client_error(d.error()));
    return ok_object(varco::Oggetto()
                         .u64_or_null("anteprima", d->anteprima ? std::optional<std::uint64_t>(*d->anteprima) : std::nullopt)
                         .flag("chat_bloccata", d->chat_bloccata)
                         .flag("nascosta", d->nascosta)
                         .flag("ripristinata", d->ripristinata_all_epoca.has_value()));
  });
}

}  // namespace qv::desktop::comandi
