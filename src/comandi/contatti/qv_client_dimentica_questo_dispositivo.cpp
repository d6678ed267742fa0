#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "custodia/chiave_nuova.hpp"
#include "custodia/file_di_custodia.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"

namespace qv::desktop::comandi {
namespace {

void clear_media(Nucleo& nucleo) {
  if (nucleo.ganci.clear_media_registro) nucleo.ganci.clear_media_registro();
}

// The store is emptied first under its old key; the marker left before makes the next start
// finish the renewal should the program stop in between.
protocol::json::Value empty_this_device(Nucleo& nucleo) {
  auto aperto = open_facade_client(nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  return varco::reply_json_bool(dal_client(qv::client::dimentica_questo_dispositivo(aperto->client)));
}

}  // namespace

protocol::json::Value qv_client_dimentica_questo_dispositivo(const Contesto&,
                                                            argomenti::qv_client_dimentica_questo_dispositivo a) {
  Nucleo& nucleo = a.nucleo;
  auto segnato = mark_key_renewal_due(nucleo.percorsi);
  if (!segnato) return error_reply(segnato.error());
  clear_media(nucleo);
  // The old engine is let go before the key is renewed, which waits for its last holder.
  auto svuotato = empty_this_device(nucleo);
  if (!is_success(svuotato)) {
    if (*segnato) {
      if (auto tolto = remove_file_if_present(nucleo.percorsi.chiave_da_rifare); !tolto) {
        nucleo.log("il segno della chiave dovuta non si toglie: " + tolto.error());
      }
    }
    return svuotato;
  }
  clear_media(nucleo);
  auto rifatta = remake_store_key(nucleo, false);
  if (!rifatta) return guaio_reply(rifatta.error());
  return ok_reply(protocol::json::Value{true});
}

}  // namespace qv::desktop::comandi
