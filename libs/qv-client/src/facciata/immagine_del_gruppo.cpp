/*
 * Returns the plaintext of a group's picture in two stages: the attachment reference is read from
 * the stored group record, then attachment_plaintext fetches what it points to.
 */
#include "qv/client/facciata/immagine_del_gruppo.hpp"

#include <utility>

#include "comune.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<std::optional<Bytes>, ClientError> group_image_plaintext(Client& client, std::string_view group_id) {
  std::optional<protocol::AttachmentRef> image;
  {
    auto store = engine_of(client).store.lock();
    auto stored = facciata::mappato(store::group_get(*store, group_id));
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::nullopt;
    auto group = protocol::parse_group_info(as_bytes(**stored));
    // No group, a record that does not parse and a group without a picture all give nullopt;
    // errors are kept for the store and the fetch.
    if (!group || !group->image) return std::nullopt;
    image = std::move(group->image);
  }
  // The fetch runs with the store free.
  auto chiaro = attachment_plaintext(client, std::move(*image));
  if (!chiaro) return std::unexpected(chiaro.error());
  return std::move(*chiaro);
}

}  // namespace qv::client
