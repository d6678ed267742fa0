/*
 * Turns a notice into a group message row with a fresh uid and inserts it through the caller's
 * store, with the notice's own person as the sender.
 */
#include "gruppi/avvisi_di_gruppo.hpp"

#include <utility>

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/righe.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::gruppi {

std::expected<std::int64_t, ClientError> store_group_notice(store::Store& store, std::string_view group_id,
                                                            protocol::AvvisoDiGruppo avviso, bool outgoing,
                                                            std::uint64_t now_ms) {
  store::NewGroupMessage row;
  row.group_id = std::string(group_id);
  // Copied out before the notice itself is moved into the row below; the other order would read a
  // moved-from value.
  row.sender = avviso.chi;
  row.uid = fresh_uuid_text();
  row.state = outgoing ? std::string(store::kInviato) : std::string("ricevuto");
  row.at_ms = now_ms;
  row.outgoing = outgoing;
  row.avviso = std::move(avviso);
  return client_result(store::group_message_insert(store, row, std::nullopt, false, false, now_ms));
}

}  // namespace qv::client::gruppi
