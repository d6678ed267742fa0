/*
 * Decides on a group link's entries and requests from the lists and the time passed in, without a
 * store, a clock or a lock of its own. The caller supplies the current time and saves what
 * changes; only postpone_link_request modifies its argument. Sums of times saturate, so a very
 * large timestamp cannot wrap round and look old.
 */
#include "gruppi/regole_del_link.hpp"

#include <algorithm>
#include <set>

#include "qv/client/satura.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client::gruppi {

namespace {

// An entry at 1,000,000 is inside while now is below 4,600,000, and outside from that millisecond
// on.
bool still_inside_hour(const protocol::IngressoDalLink& e, std::uint64_t now_ms) {
  return saturating_add(e.quando_ms, kOraDelLinkMs) > now_ms;
}

}  // namespace

VerdettoDelLink link_hourly_limit(std::optional<std::uint64_t> scade_ms,
                                  const std::vector<protocol::IngressoDalLink>& ingressi, std::string_view chi,
                                  std::uint64_t now_ms) {
  // A missing expiry counts as closed, and so does the exact millisecond of the expiry.
  if (!scade_ms || now_ms >= *scade_ms) return VerdettoDelLink::Chiuso;
  std::set<std::string_view> distinct;
  for (const auto& e : ingressi) {
    if (!still_inside_hour(e, now_ms)) continue;
    if (e.chi == chi) return VerdettoDelLink::Passa;
    // Repeated entries of one person count once: nine different people leave room for a tenth, ten
    // do not.
    distinct.insert(e.chi);
  }
  return distinct.size() < kIngressiPerOra ? VerdettoDelLink::Passa : VerdettoDelLink::OltreIlLimite;
}

std::optional<std::uint64_t> next_link_entry_expiry(const std::vector<protocol::IngressoDalLink>& ingressi,
                                                    std::uint64_t now_ms) {
  std::optional<std::uint64_t> earliest;
  for (const auto& e : ingressi) {
    const std::uint64_t leaves = saturating_add(e.quando_ms, kOraDelLinkMs);
    // The same strict comparison as in still_inside_hour, so the time returned is when that entry
    // stops counting.
    if (leaves > now_ms && (!earliest || leaves < *earliest)) earliest = leaves;
  }
  return earliest;
}

bool postpone_link_request(std::vector<protocol::RichiestaRimandata>& rimandate, protocol::RichiestaRimandata nuova) {
  // Tested before the size, so a person already in a full list still gets true; the earlier
  // request stays and the new one is dropped.
  if (std::ranges::any_of(rimandate, [&](const auto& r) { return r.chi == nuova.chi; })) return true;
  if (rimandate.size() >= kRimandateMassime) return false;
  rimandate.push_back(std::move(nuova));
  return true;
}

bool label_in_list(const std::vector<std::string>& list, std::string_view label, const protocol::IdentityAddress& address) {
  const std::string segnaposto = protocol::placeholder_username_for_address(address);
  return std::ranges::any_of(list, [&](const std::string& t) { return t == label || t == segnaposto; });
}

std::string link_update_notice_text(std::string_view group_name) {
  std::string name;
  std::size_t points = 0;
  for (std::size_t i = 0; i < group_name.size();) {
    const std::size_t start = i;
    (void)regole::next_code_point(group_name, i);
    // A name of exactly 40 code points is kept whole; at the 41st the ellipsis takes the place of
    // the rest. Copying from start to i moves whole code points, so the cut does not fall inside
    // one.
    if (++points > kNomeNellAvviso) {
      name += "…";
      break;
    }
    name.append(group_name.substr(start, i - start));
  }
  return "Messaggio automatico: per entrare nel gruppo «" + name +
         "» serve una versione più nuova di Morvane. Aggiornala e tocca di nuovo il link.";
}

}  // namespace qv::client::gruppi
