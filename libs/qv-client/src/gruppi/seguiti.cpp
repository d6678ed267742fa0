/*
 * Applies to a group's record the consequences of membership changes, and reads an epoch out of a
 * conflict message. The list of removed members goes through load_group_info and save_group_info,
 * while closing the link writes the row directly, because the ordinary save would restore the
 * stored link. Re-entries are noted on a record in memory, which the caller has to save.
 */
#include "gruppi/seguiti.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "qv/client/errore/conversioni.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/registro_gruppi.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client::gruppi {
namespace {

constexpr std::string_view kSeparatore = "il gruppo e all'epoca";

// A removal closes the group's link; its token is remembered so that a late join is recognised.
std::expected<void, ClientError> close_link_after_removal(store::Store& store, std::string_view group_id,
                                                          std::uint64_t now_ms) {
  auto text = client_result(store::group_get(store, group_id));
  if (!text) return std::unexpected(text.error());
  if (!*text) return {};
  auto record = protocol::parse_group_info(as_bytes(**text));
  // With no active link nothing is written, so a second removal keeps the token remembered by the
  // first.
  if (!record || !record->link_token) return {};
  annota("qualcuno e' stato tolto dal gruppo: il link attivo si chiude", {{"group_id", std::string(group_id)}});
  // A moved-from optional still counts as holding a value, so the reset on the next line is what
  // really leaves the group without a link.
  record->link_gettone_chiuso = std::move(record->link_token);
  record->link_token.reset();
  record->link_scade_ms.reset();
  record->link_ingressi.clear();
  record->link_rimandate.clear();
  record->link_avvisati.clear();
  record->link_chiuso_per_rimozione_ms = now_ms;
  const auto column = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms, std::numeric_limits<std::int64_t>::max()));
  return client_result(store::group_put(store, group_id, protocol::serialize_group_info(*record), column));
}

}  // namespace

// Each member leaves two texts in rimossi, its label and the placeholder name made from its
// address, so either can be recognised later. Texts already listed are not added again.
std::expected<void, ClientError> record_removed_members(store::Store& store, std::string_view group_id,
                                                        const std::vector<protocol::MemberRef>& removed,
                                                        std::uint64_t now_ms) {
  auto group = load_group_info(store, group_id, now_ms);
  if (!group) return std::unexpected(group.error());
  std::vector<std::string> texts;
  for (const auto& m : removed) {
    for (auto text : {m.label, protocol::placeholder_username_for_address(m.address)}) {
      if (!contains(texts, text)) texts.push_back(std::move(text));
    }
  }
  bool appended = false;
  for (auto& text : texts) {
    if (contains(group->rimossi, text)) continue;
    group->rimossi.push_back(std::move(text));
    appended = true;
  }
  if (appended) {
    if (auto saved = save_group_info(store, *group, now_ms); !saved) return saved;
  }
  // Reached even when no text was new, but not when the save failed.
  return close_link_after_removal(store, group_id, now_ms);
}

// Matches whole texts exactly. Since a removal records two texts per member, the caller must pass
// both to forget the member entirely.
std::expected<void, ClientError> forget_removed_labels(store::Store& store, std::string_view group_id,
                                                       const std::vector<std::string>& labels, std::uint64_t now_ms) {
  auto group = load_group_info(store, group_id, now_ms);
  if (!group) return std::unexpected(group.error());
  if (group->rimossi.empty() || labels.empty()) return {};
  const auto removed = std::erase_if(group->rimossi, [&](const std::string& text) { return contains(labels, text); });
  // The store is written only if something was really taken out.
  if (removed == 0) return {};
  return save_group_info(store, *group, now_ms);
}

// Dropping the device's older entry first keeps one entry per device, with the latest re-entry at
// the end.
void record_ultimo_rientro(protocol::GroupInfo& group, const Uuid& device, std::uint64_t at_ms) {
  std::erase_if(group.ultimi_rientri, [&](const protocol::UltimoRientro& u) { return u.device == device; });
  group.ultimi_rientri.push_back({device, at_ms});
}

std::expected<void, ClientError> schedule_group_key_renewal(store::Store& store, std::string_view group_id,
                                                            std::uint64_t members, std::uint64_t now_ms) {
  return set_prossimo_rinnovo(store, group_id, renewal_delay_ms(members), now_ms);
}

// Uses the first occurrence of the phrase and skips white space after it. Reading stops at the
// first character that is not a digit: "il gruppo e all'epoca 42, riprova" gives 42, while "-3" or
// a number above 64 bits gives none.
std::optional<std::uint64_t> parse_epoch_from_message(std::string_view text) {
  const auto at = text.find(kSeparatore);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view piece = text.substr(at + kSeparatore.size());
  if (const auto next = piece.find(kSeparatore); next != std::string_view::npos) piece = piece.substr(0, next);
  const auto first = piece.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  piece.remove_prefix(first);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end == piece.data()) return std::nullopt;
  return value;
}

}  // namespace qv::client::gruppi
