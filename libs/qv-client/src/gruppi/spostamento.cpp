/*
 * Sets the mark of a moved group by reading the stored record, replacing that one field and
 * writing the record back. The store lock is held from the read to the write, so no other thread
 * of this engine changes the record in between.
 */
#include "gruppi/spostamento.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/richieste.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {

std::expected<protocol::GroupInfo, ClientError> set_group_spostamento(Engine& engine, std::string_view group_id,
                                                                      std::optional<std::uint32_t> dichiarati,
                                                                      std::uint64_t dal_ms) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto text = client_result(store::group_get(*store, group_id));
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::unexpected(unknown_group());
  auto group = protocol::parse_group_info(as_bytes(**text));
  // A record that does not parse is answered like a missing group.
  if (!group) return std::unexpected(unknown_group());
  // A number outside the bounds is dropped, not refused: 1 and 1025 leave the mark without a
  // number, while 2 and 1024 are kept.
  if (dichiarati && (*dichiarati < kMinimoDichiarati || *dichiarati > kMassimoDichiarati)) dichiarati.reset();
  group->spostamento = protocol::Spostamento{dichiarati, dal_ms, false};
  // Written whole, link fields included, as it was read.
  if (auto put = client_result(store::group_put(*store, group_id, protocol::serialize_group_info(*group),
                                                static_cast<std::int64_t>(now)));
      !put) {
    return std::unexpected(put.error());
  }
  return std::move(*group);
}

}  // namespace qv::client::gruppi
