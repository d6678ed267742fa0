/*
 * Changes a group's state and picture, blocking the caller until the group coroutine ends. A state
 * patch goes straight to the runtime, stamped with the current time, while a picture first passes
 * the suspension guard and the argument check.
 */
#include "qv/client/facciata/impostazioni_del_gruppo.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/gruppi.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<void, ClientError> set_group_state(Client& client, std::string_view group_id,
                                                 const GroupStatePatch& patch) {
  auto& engine = engine_of(client);
  return esecuzione::block_on(client.runtime(), gruppi::apply_group_state_in_turn(engine, std::string(group_id), patch,
                                                                                  facciata::adesso_ms(engine)));
}

std::expected<void, ClientError> set_group_image(Client& client, std::string_view group_id, Bytes immagine,
                                                 std::string mime) {
  // mime is checked together with the group id before the body moves it; the image bytes are not
  // looked at here.
  return guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {mime}); },
      [&](std::string id) { return gruppi::set_group_image(engine_of(client), std::move(id), std::move(immagine), std::move(mime)); });
}

}  // namespace qv::client
