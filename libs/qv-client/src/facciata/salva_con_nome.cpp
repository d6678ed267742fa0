#include "qv/client/facciata/salva_con_nome.hpp"

#include <utility>

#include "qv/client/client.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/client/invio.hpp"
#include "facciata/motore_del_client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/media.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::client {

namespace {
constexpr std::string_view kNonAncoraSulServer =
    "l'allegato non e' ancora sul server: chi lo ha mandato lo sta caricando, riprova piu' tardi";

// The local ciphertext is whole: a save from it picks nothing up from anyone.
bool local_copy_whole(Engine& engine, const protocol::AttachmentRef& ref) {
  if (!ref.pezzo || *ref.pezzo < 65'536 || ref.size > 2'147'483'648) return false;
  const auto sigillato = protocol::stream_sealed_size(ref.size, *ref.pezzo);
  const auto id = ref.checked_id();
  return sigillato && id && media_file_len(engine.media, *id) == *sigillato;
}
}  // namespace

DirectFetchReport request_direct_file(Client& client, std::int64_t riga) {
  const auto passa = read_passa_dal_server(client);
  const DallaFacciata facciata{passa && !*passa, [&](std::string_view peer) { return is_live_contact(client, peer); }};
  return fetch_pieces_directly(engine_of(client), riga, facciata);
}

std::optional<ScaricamentoDiretto> direct_fetch_of_row(Client& client, std::int64_t riga) {
  auto allegato = message_attachment(client, riga);
  if (!allegato) return std::nullopt;
  return direct_fetch_of(engine_of(client), allegato->allegato.id);
}

std::expected<SalvatoConNome, ClientError> save_attachment_to_path(Client& client, std::int64_t riga,
                                                                   std::filesystem::path destinazione) {
  const DirectFetchReport diretto = request_direct_file(client, riga);
  const auto prima = message_attachment(client, riga);
  const bool intera = prima && local_copy_whole(engine_of(client), prima->allegato);
  auto salvato = save_message_attachment(client, riga, std::move(destinazione));
  if (!salvato) {
    if (http_status(salvato.error()) != 404) return std::unexpected(salvato.error());
    auto allegato = message_attachment(client, riga);
    if (!allegato || !allegato->allegato.in_arrivo) return std::unexpected(salvato.error());
    // Announced before its sender's upload: the sender is asked for it, the user to come back.
    if (allegato->username) ask_sender_to_upload(engine_of(client), *allegato->username, allegato->allegato.id);
    return std::unexpected(errore<Codice::rete>(std::string(kNonAncoraSulServer)));
  }
  // What this save brought and kept, directly or from the service, is picked up: the sender may
  // withdraw the blob. Our own messages carry no sender to tell.
  const bool dal_servizio = salvato->copia_scritta && !intera;
  if ((direct_fetch_completed(diretto) || dal_servizio) && prima && prima->username) {
    mark_pickup_due(engine_of(client), true, prima->username, prima->allegato.id);
  }
  return SalvatoConNome{*salvato, diretto};
}

}  // namespace qv::client
