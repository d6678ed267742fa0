/*
 * Decides whether a sender may add this account to a group. may_add_me_to_group goes through its
 * rules in a fixed order, and the first that applies settles the answer: refusals for severed or
 * blocked senders, then grants the user's own requests or a pending readmission justify, then the
 * contact's own setting, and last the general one. A store failure is returned as an error and
 * never as a yes or no.
 */
#include "qv/client/ricezione/aggiunta_ai_gruppi.hpp"

#include <algorithm>

#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client {

namespace {

// A time in the future counts as made just now.
bool within(std::uint64_t made_ms, std::uint64_t now_ms, std::uint64_t window_ms) {
  // The first test also keeps the unsigned subtraction from wrapping: made at 1000 and read at
  // 900, it would give a huge age.
  return now_ms <= made_ms || now_ms - made_ms <= window_ms;
}

std::expected<bool, ClientError> readmitted_by_member(store::Store& store, std::string_view group_id,
                                                      const protocol::IdentityAddress& sender) {
  auto stored = client_result(store::group_get(store, group_id));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return false;
  auto group = protocol::parse_group_info(as_bytes(**stored));
  // A group record that does not parse grants nothing and is not an error, so the later rules
  // still decide.
  if (!group || !group->da_riammettere) return false;
  return std::ranges::any_of(group->members, [&](const auto& m) { return m.address == sender; });
}

}  // namespace

std::expected<bool, ClientError> may_add_me_to_group(store::Store& store, const protocol::IdentityAddress& me,
                                                     const protocol::IdentityAddress& sender,
                                                     std::optional<std::string_view> group_id, std::uint64_t now_ms) {
  if (sender == me) return true;
  const std::string sender_text = protocol::address_to_text(sender);
  auto severed = client_result(store::reciso_exists(store, sender_text));
  if (!severed) return std::unexpected(severed.error());
  // Severed and blocked senders are refused here, before any grant below can let them in.
  if (*severed) return false;
  auto contact = client_result(store::get_contact(store, sender));
  if (!contact) return std::unexpected(contact.error());
  if (*contact && (*contact)->blocked) return false;

  if (group_id) {
    auto asked = client_result(store::richiesta_gruppo_get(store, *group_id));
    if (!asked) return std::unexpected(asked.error());
    // The request must have gone to this very sender; another member's addition does not profit
    // from it.
    if (*asked && (*asked)->second == sender_text && within((*asked)->first, now_ms, kRichiestaDiIngressoValidaMs)) {
      return true;
    }
  }
  auto waiting = client_result(store::richiesta_aula_get(store, sender_text));
  if (!waiting) return std::unexpected(waiting.error());
  if (*waiting && within(**waiting, now_ms, kRichiestaInAulaValidaMs)) return true;
  if (group_id) {
    auto readmitted = readmitted_by_member(store, *group_id, sender);
    if (!readmitted) return std::unexpected(readmitted.error());
    if (*readmitted) return true;
  }

  // An explicit choice for this contact, yes or no, overrides the general setting.
  if (*contact && (*contact)->inviti) return *(*contact)->inviti;
  auto setting = client_result(store::chi_puo_aggiungermi_ai_gruppi_get(store));
  if (!setting) return std::unexpected(setting.error());
  // 0 admits nobody, 1 only senders with a stored contact, any other value everyone.
  if (*setting == 1) return contact->has_value();
  return *setting != 0;
}

}  // namespace qv::client
