/*
 * Answers whether this account accepts being added to a group, from the contacts, severed
 * addresses, open requests and settings in the store. may_add_me_to_group holds the main rule:
 * refusals come first, then requests the user made, then standing preferences. invitation_allowed
 * runs it under the store lock and uses up the requests, while accept_group_addition applies a
 * narrower rule that ignores them. A failed store read comes back as an error and is not taken for
 * a yes or a no.
 */
#include "gruppi/aggiunta_ai_gruppi.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {

namespace {

// A time in the future counts as made just now.
bool within(std::uint64_t made_ms, std::uint64_t now_ms, std::uint64_t window_ms) {
  // The first test also keeps the unsigned subtraction from wrapping. The limit itself still
  // counts: made at 1000 with a window of 500, it holds at 1500 and not at 1501.
  return now_ms <= made_ms || now_ms - made_ms <= window_ms;
}

// True only if the stored record is marked da_riammettere and lists the sender's address among its
// members. A record that is absent or cannot be parsed gives false, not an error, so the caller
// goes on to its other checks.
std::expected<bool, ClientError> readmitted_by_member(store::Store& store, std::string_view group_id,
                                                      const protocol::IdentityAddress& sender) {
  auto stored = client_result(store::group_get(store, group_id));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return false;
  auto group = protocol::parse_group_info(as_bytes(**stored));
  if (!group || !group->da_riammettere) return false;
  return std::ranges::any_of(group->members, [&](const auto& m) { return m.address == sender; });
}

}  // namespace

std::expected<bool, ClientError> may_add_me_to_group(store::Store& store, const protocol::IdentityAddress& me,
                                                     const protocol::IdentityAddress& sender,
                                                     std::optional<std::string_view> group_id, std::uint64_t now_ms) {
  // The account's own address passes before the store is read at all.
  if (sender == me) return true;
  const std::string sender_text = protocol::address_to_text(sender);
  // Severed and blocked senders are refused before requests are looked at, so an open request
  // cannot let them in.
  auto severed = client_result(store::reciso_exists(store, sender_text));
  if (!severed) return std::unexpected(severed.error());
  if (*severed) return false;
  auto contact = client_result(store::get_contact(store, sender));
  if (!contact) return std::unexpected(contact.error());
  if (*contact && (*contact)->blocked) return false;

  if (group_id) {
    auto asked = client_result(store::richiesta_gruppo_get(store, *group_id));
    if (!asked) return std::unexpected(asked.error());
    // The stored pair is the time and the address asked. An answer from somebody else, or one
    // after more than 30 days, does not count here but can still pass a later check.
    if (*asked && (*asked)->second == sender_text && within((*asked)->first, now_ms, kRichiestaDiIngressoValidaMs)) {
      return true;
    }
  }
  auto waiting = client_result(store::richiesta_aula_get(store, sender_text));
  if (!waiting) return std::unexpected(waiting.error());
  // This request is bound to the sender and not to a group, so for 30 minutes it covers whatever
  // group they add us to.
  if (*waiting && within(**waiting, now_ms, kRichiestaInAulaValidaMs)) return true;
  if (group_id) {
    auto readmitted = readmitted_by_member(store, *group_id, sender);
    if (!readmitted) return std::unexpected(readmitted.error());
    if (*readmitted) return true;
  }

  // The choice made for this contact overrides the general setting both ways: false refuses even
  // when everyone is allowed.
  if (*contact && (*contact)->inviti) return *(*contact)->inviti;
  auto setting = client_result(store::chi_puo_aggiungermi_ai_gruppi_get(store));
  if (!setting) return std::unexpected(setting.error());
  // 0 refuses everyone, 1 admits senders with a stored contact, and any other value admits all who
  // got this far.
  if (*setting == 1) return contact->has_value();
  return *setting != 0;
}

// Both pointers may be null; the re-admission case then does not apply and only the setting
// decides.
std::expected<bool, ClientError> accept_group_addition(store::Store& store, const protocol::IdentityAddress& adder,
                                                       const protocol::GroupInfo* group,
                                                       const LeafVerdict* adder_verdict) {
  auto severed = client_result(store::reciso_exists(store, protocol::address_to_text(adder)));
  if (!severed) return std::unexpected(severed.error());
  if (*severed) return false;
  auto contact = client_result(store::get_contact(store, adder));
  if (!contact) return std::unexpected(contact.error());
  if (*contact && (*contact)->blocked) return false;
  // A deferred verdict is accepted like one that holds, but only for this re-admission case.
  const bool leaf_ok = adder_verdict && (adder_verdict->holds() || adder_verdict->tipo == LeafVerdict::Tipo::Deferred);
  if (leaf_ok && group && group->da_riammettere &&
      std::ranges::any_of(group->members, [&](const auto& m) { return m.address == adder; })) {
    return true;
  }
  auto setting = client_result(store::chi_puo_aggiungermi_ai_gruppi_get(store));
  if (!setting) return std::unexpected(setting.error());
  // Stricter than may_add_me_to_group: a setting of 1 refuses here even a stored contact, and the
  // contact's own inviti is not consulted.
  return *setting >= 2;
}

std::expected<bool, ClientError> invitation_allowed(Engine& engine, const protocol::IdentityAddress& sender,
                                                    std::string_view group_id) {
  auto own = load_own_identity(engine);
  if (!own) return std::unexpected(own.error());
  auto store = engine.store.lock();
  auto allowed = may_add_me_to_group(*store, own->address, sender, group_id, engine.orologio->unix_ms());
  // An error or a refusal leaves the stored requests as they are.
  if (!allowed || !*allowed) return allowed;
  // Both requests are deleted whichever reason allowed the invitation, and under the same lock as
  // the check, so no second call can use them in between. If a deletion fails the caller gets an
  // error, though the first one may already be done.
  if (auto gone = client_result(store::richiesta_gruppo_delete(*store, group_id)); !gone) {
    return std::unexpected(gone.error());
  }
  if (auto gone = client_result(store::richiesta_aula_delete(*store, protocol::address_to_text(sender))); !gone) {
    return std::unexpected(gone.error());
  }
  return true;
}

std::expected<std::optional<std::string>, ClientError> invitation_request_from(Engine& engine,
                                                                              const protocol::IdentityAddress& sender,
                                                                              std::string_view group_id) {
  using Out = std::optional<std::string>;
  auto own = load_own_identity(engine);
  if (!own) return std::unexpected(own.error());
  // An empty optional means that no consent is needed, as for an addition from the account's own
  // address.
  if (sender == own->address) return Out{};
  const std::string sender_text = protocol::address_to_text(sender);
  auto store = engine.store.lock();
  // The answer to our own request to join, or to a waiting room we let this sender see lately.
  auto asked = client_result(store::richiesta_gruppo_get(*store, group_id));
  if (!asked) return std::unexpected(asked.error());
  if (*asked && (*asked)->second == sender_text) return Out{};
  auto waiting = client_result(store::richiesta_aula_get(*store, sender_text));
  if (!waiting) return std::unexpected(waiting.error());
  if (*waiting && within(**waiting, engine.orologio->unix_ms(), kRichiestaInAulaValidaMs)) return Out{};
  auto contact = client_result(store::get_contact(*store, sender_text));
  if (!contact) return std::unexpected(contact.error());
  // Unknown senders need consent, and so do contacts still marked as a request or blocked; the
  // address text is what the caller gets to ask about.
  if (!*contact || (*contact)->richiesta || (*contact)->blocked) return Out(sender_text);
  return Out{};
}

}  // namespace qv::client::gruppi
