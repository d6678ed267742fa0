#include <algorithm>
#include <cstdint>
#include <limits>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scomparsa.hpp"
#include "nucleo/pompa.hpp"
#include "qv/client/facciata/recisi.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_scadi_recisi(const Contesto&, argomenti::qv_client_scadi_recisi a) {
  auto aperto = open_facade_client(a.nucleo);
  if (!aperto) return guaio_reply(aperto.error());
  auto distrutti = qv::client::expire_severed_command(aperto->client);
  if (!distrutti) return guaio_reply(guaio_from_client_error(distrutti.error()));
  // Durations of chats that are gone are forgotten; a list that does not read leaves them all.
  if (auto digests = known_chat_digests(*aperto->adattatore)) prune_timer_choices(a.memoria, *digests);
  const auto n = std::min<std::uint64_t>(*distrutti, std::numeric_limits<std::uint32_t>::max());
  return ok_reply(protocol::json::Value{n});
}

}  // namespace qv::desktop::comandi
