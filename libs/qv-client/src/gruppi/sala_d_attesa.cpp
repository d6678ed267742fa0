/*
 * Builds the waiting room view of a group from its stored move: who has arrived, how many we are
 * and whether it is still open. Reading can also write, because the first read that finds the
 * declared number reached marks the room closed in the record. From then on it stays closed even
 * if people leave.
 */
#include "qv/client/gruppi.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "gruppi/scrittura_diretta.hpp"
#include "gruppi/elenco_dei_gruppi.hpp"
#include "qv/client/comune.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::client::gruppi {

std::expected<std::optional<SalaDAttesa>, ClientError> leggi_sala_d_attesa(Engine& engine, std::string_view group_id) {
  auto list = groups_list_locked(engine);
  if (!list) return std::unexpected(list.error());
  const auto found = std::ranges::find(*list, group_id, &protocol::GroupInfo::id);
  if (found == list->end()) return std::optional<SalaDAttesa>{};
  auto own = load_own_identity(engine);
  if (!own) return std::unexpected(own.error());
  if (!found->spostamento) return std::optional<SalaDAttesa>{};
  const protocol::Spostamento& mossa = *found->spostamento;

  SalaDAttesa sala{found->id, found->name, {}, mossa.dichiarati, mossa.dal_ms, 0, false};
  const std::string own_text = protocol::address_to_text(own->address);
  std::set<std::string> taken;
  for (const auto& m : found->members) {
    if (m.role == protocol::MemberRole::Archive) continue;
    std::string text = protocol::address_to_text(m.address);
    // People are counted by address, so someone with several devices appears once, and our own
    // address is left out.
    if (text == own_text || !taken.insert(text).second) continue;
    sala.persone.emplace_back(m.label, std::move(text));
  }
  // The one added is ourselves. With 3 declared and two others present, siamo is 3, the room is no
  // longer open and the closure is stored below. Without a declared number it stays open until
  // chiusa is set.
  const std::size_t people = sala.persone.size() + 1;
  sala.siamo = static_cast<std::uint32_t>(std::min<std::size_t>(people, std::numeric_limits<std::uint32_t>::max()));
  sala.aperta = !mossa.chiusa && (!mossa.dichiarati || sala.siamo < *mossa.dichiarati);
  if (!mossa.chiusa && !sala.aperta) {
    if (auto closed = chiudi_sala_d_attesa(engine, group_id); !closed) return std::unexpected(closed.error());
  }
  return std::optional<SalaDAttesa>(std::move(sala));
}

std::expected<void, ClientError> chiudi_sala_d_attesa(Engine& engine, std::string_view group_id) {
  auto stored = change_stored_record(engine, group_id, [](protocol::GroupInfo& g) {
    // A group without a move is left as it is.
    if (g.spostamento) g.spostamento->chiusa = true;
  });
  if (!stored) return std::unexpected(stored.error());
  return {};
}

}  // namespace qv::client::gruppi
