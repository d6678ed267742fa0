#include <optional>
#include <utility>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"
#include "qv/varco/viste_chiamate.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_registro_chiamate(const Contesto&, argomenti::qv_client_registro_chiamate a) {
  // A time of 0 or less asks for the first page, whatever id came with it.
  std::optional<qv::client::CallLogCursor> cursore;
  if (a.prima_di_ms > 0) cursore = qv::client::CallLogCursor{a.prima_di_ms, std::move(a.prima_di_id).value_or("")};
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_call_log(dal_client(qv::client::call_log_page(client, a.limite, cursore)));
  });
}

}  // namespace qv::desktop::comandi
