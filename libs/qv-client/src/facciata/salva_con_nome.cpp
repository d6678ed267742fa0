#include "qv/client/facciata/salva_con_nome.hpp"

#include <utility>

#include "qv/client/client.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/invio.hpp"

namespace qv::client {

std::expected<SalvatoConNome, ClientError> save_attachment_as(Client& client, std::int64_t riga,
                                                              std::filesystem::path destinazione) {
  const TentativoDiretto diretto = request_direct_file(client.engine(), riga);
  auto salvato = save_message_attachment(client, riga, std::move(destinazione));
  if (!salvato) return std::unexpected(salvato.error());
  if (resumed_transfer_completed(diretto)) {
    // Our own messages carry no sender to tell.
    auto allegato = message_attachment(client, riga);
    if (allegato && allegato->username) {
      mark_pickup_due(client.engine(), true, std::move(allegato->username), allegato->allegato.id);
    }
  }
  return SalvatoConNome{*salvato, diretto};
}

}  // namespace qv::client
