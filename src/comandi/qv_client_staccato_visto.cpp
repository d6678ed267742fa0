/*
 * Clears the two marks of a detachment once the interface has seen it: first the file at
 * percorsi.staccato, then the key "staccato_v1" in the store.
 */
#include "nucleo/motore.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "custodia/file_di_custodia.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::desktop::comandi {

// The file goes first: while it stays, the meta key stays too.
protocol::json::Value qv_client_staccato_visto(const Contesto&, argomenti::qv_client_staccato_visto a) {
  // A failed removal returns before the engine is opened.
  if (auto tolto = remove_file_if_present(a.nucleo.percorsi.staccato); !tolto) return guaio_reply(guaio_from_text(tolto.error()));
  auto aperto = open_engine(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  // A failure from here on leaves the file gone and the key in place, so the reply is an error
  // though half the work is done.
  auto cancellato = qv::client::store_entry(aperto->motore.engine(),
                                            [](store::Store& magazzino) { return store::meta_delete(magazzino, "staccato_v1"); });
  if (!cancellato) return guaio_reply(guaio_from_client_error(qv::client::client_error_from_store(cancellato.error())));
  return ok_reply(protocol::json::Value{true});
}

}  // namespace qv::desktop::comandi
