/*
 * Keeps the part of a stored group record that concerns its invitation link: who came in through
 * it lately, whether another may, and when the link has to go. Changes go through one read, change
 * and write of the record under the store lock. The limit check only reads the list of entries
 * that recording an entry prunes and extends, so the two must use the same window.
 */
#include "qv/client/gruppi/ingressi_dal_link.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/client/gruppi/stato_mls.hpp"
#include "qv/client/satura.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {

namespace {

constexpr std::size_t kNomeNelMessaggio = 40;

// The sum saturates, so an entry stamped near the top of the range stays in the window where a
// wrapped sum would drop it.
bool in_window(const protocol::IngressoDalLink& e, std::uint64_t now_ms) {
  return now_ms < saturating_add(e.quando_ms, kFinestraDegliIngressiMs);
}

// The token goes together with its expiry and lists, so a later link does not inherit entries or
// notices from this one. The time of withdrawal is left to the caller.
void drop_link(protocol::GroupInfo& g) {
  g.link_token.reset();
  g.link_scade_ms.reset();
  g.link_ingressi.clear();
  g.link_rimandate.clear();
  g.link_avvisati.clear();
}

}  // namespace

// The limit counts different people, not entries: A, B and A again make two. Someone already in
// the window passes even when it is full, and a missing or reached expiry closes the link before
// anything is counted.
LimiteDelLink link_hourly_limit(std::optional<std::uint64_t> link_scade_ms,
                                const std::vector<protocol::IngressoDalLink>& ingressi, std::string_view chi,
                                std::uint64_t now_ms) {
  if (!link_scade_ms || now_ms >= *link_scade_ms) return LimiteDelLink::chiuso;
  std::set<std::string_view> recenti;
  for (const auto& e : ingressi) {
    if (!in_window(e, now_ms)) continue;
    if (e.chi == chi) return LimiteDelLink::passa;
    recenti.insert(e.chi);
  }
  return recenti.size() < kIngressiPerOra ? LimiteDelLink::passa : LimiteDelLink::pieno;
}

std::string link_update_notice_text(std::string_view group_name) {
  std::size_t chars = 0;
  std::size_t cut = group_name.size();
  for (std::size_t i = 0; i < group_name.size(); ++i) {
    // UTF-8 continuation bytes are skipped, so the cut falls at the start of a character. A name
    // of 40 characters stays whole; at the 41st, the cut is made there and the ellipsis added.
    if ((static_cast<unsigned char>(group_name[i]) & 0xC0) == 0x80) continue;
    if (chars == kNomeNelMessaggio) {
      cut = i;
      break;
    }
    ++chars;
  }
  std::string shown(group_name.substr(0, cut));
  if (cut < group_name.size()) shown += "…";
  return "Messaggio automatico: per entrare nel gruppo «" + shown +
         "» serve una versione più nuova di Morvane. Aggiornala e tocca di nuovo il link.";
}

// The change runs with the store lock held, so it must not take that lock itself. False means the
// record is absent or does not parse; the change was then not called and nothing was written.
std::expected<bool, ClientError> rewrite_stored_group(Engine& engine, std::string_view group_id,
                                                      const std::function<void(protocol::GroupInfo&)>& change) {
  auto store = engine.store.lock();
  auto text = client_result(store::group_get(*store, group_id));
  if (!text) return std::unexpected(text.error());
  if (!*text) return false;
  auto record = protocol::parse_group_info(as_bytes(**text));
  if (!record) return false;
  change(*record);
  const auto now_ms = engine.orologio->unix_ms();
  const auto column = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms, std::numeric_limits<std::int64_t>::max()));
  auto put = client_result(store::group_put(*store, group_id, protocol::serialize_group_info(*record), column));
  if (!put) return std::unexpected(put.error());
  return true;
}

// True means this device administers the group and the link was left alone; false means it does
// not.
std::expected<bool, ClientError> ritira_link_gruppo(Engine& engine, const std::string& group_id) {
  auto participant = participant_state_open(engine);
  if (!participant) return std::unexpected(participant.error());
  auto opened = require_group(engine, **participant, group_id);
  if (!opened) return std::unexpected(opened.error());
  if (mls::is_group_admin(opened->group, (*participant)->participant().identity().label)) return true;
  bool dropped = false;
  std::string name;
  auto rewritten = rewrite_stored_group(engine, group_id, [&](protocol::GroupInfo& g) {
    if (g.link_token) {
      annota("link di chi non amministra il gruppo: gettone buttato");
      g.link_ritirato_ms = engine.orologio->unix_ms();
      dropped = true;
    }
    name = g.name;
    drop_link(g);
  });
  if (!rewritten) return std::unexpected(rewritten.error());
  // Pushed once the rewrite has released the store, and only if a token was really there, so
  // repeated calls do not announce the withdrawal again.
  if (dropped && *rewritten) engine.events.push(eventi::GroupLinkRitirato{group_id, name});
  return false;
}

// Pruning, adding the entry and clearing the person's deferred request land in one write. The
// result is the record as stored, or empty when there was none to rewrite.
std::expected<std::optional<protocol::GroupInfo>, ClientError> record_link_ingresso(Engine& engine,
                                                                                    const std::string& group_id,
                                                                                    const std::string& chi,
                                                                                    std::uint64_t now_ms) {
  std::optional<protocol::GroupInfo> stored;
  auto rewritten = rewrite_stored_group(engine, group_id, [&](protocol::GroupInfo& g) {
    std::erase_if(g.link_ingressi, [&](const auto& e) { return !in_window(e, now_ms); });
    g.link_ingressi.push_back({chi, now_ms});
    std::erase_if(g.link_rimandate, [&](const auto& r) { return r.chi == chi; });
    stored = g;
  });
  if (!rewritten) return std::unexpected(rewritten.error());
  return stored;
}

}  // namespace qv::client::gruppi
