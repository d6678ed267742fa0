/*
 * Marks a detachment as seen by removing both of its traces, the file and the meta key, and
 * replies true once both steps succeed.
 */
#include "nucleo/client_aperto.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "custodia/file_di_custodia.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/client.hpp"
#include "qv/store/account/staccato.hpp"

namespace qv::desktop::comandi {

// The file goes first: while it stays, the meta key stays too.
protocol::json::Value qv_client_staccato_visto(const Contesto&, argomenti::qv_client_staccato_visto a) {
  // A file already gone is no failure, so a call repeated after the core was not ready can still
  // reach the meta key.
  if (auto tolto = remove_file_if_present(a.nucleo.percorsi.staccato); !tolto) return guaio_reply(guaio_from_text(tolto.error()));
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  auto cancellato = qv::client::delete_meta_key(aperto->client, store::kMetaStaccato);
  if (!cancellato) return guaio_reply(guaio_from_client_error(cancellato.error()));
  return ok_reply(protocol::json::Value{true});
}

}  // namespace qv::desktop::comandi
