/*
 * Restores a severed contact and replies with one word for the outcome. A contact that was not
 * severed is therefore an ordinary answer, and only a facade failure becomes an error.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/recisi.hpp"

namespace qv::desktop::comandi {
namespace {

std::string word_of(store::RestoreOutcome esito) {
  switch (esito) {
    case store::RestoreOutcome::Restored: return "ripristinato";
    case store::RestoreOutcome::LiftedWithoutContact: return "riaperto";
    case store::RestoreOutcome::Stale: return "superato";
    // Falls out to the shared last return; with no default label, a compiler can warn when an
    // outcome is added without a word.
    case store::RestoreOutcome::NotSevered: break;
  }
  return "nessuno";
}

}  // namespace

protocol::json::Value qv_client_ripristina_reciso(const Contesto&, argomenti::qv_client_ripristina_reciso a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto esito = qv::client::restore_severed(client, a.peer);
    if (!esito) return guaio_reply(guaio_from_client_error(esito.error()));
    return ok_reply_text(word_of(*esito));
  });
}

}  // namespace qv::desktop::comandi
