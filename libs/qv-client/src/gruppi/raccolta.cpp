/*
 * Collects into a GiroDiAggiunta the KeyPackages that may enter a group for one person.
 * gather_person_devices normalizes the name and picks a path: gather_nameless for placeholder
 * names, gather_named for the others. Both fetch the served packages, compare what each leaf
 * declares with a device list they have verified, and pass the survivors to accept_or_skip, which
 * applies the group's own conditions. Two outcomes are kept apart throughout: a contradiction in
 * what was served is an error that ends the run, while a device that merely may not enter is
 * skipped.
 */
#include "gruppi/raccolta.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gruppi/registro_gruppi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/pacchetti_serviti.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace asio = boost::asio;
namespace mls = gruppi::mls;

namespace {

ClientError gruppo(std::string detail) { return errore<Codice::gruppo>(std::move(detail)); }
ClientError elenco(std::string detail) { return errore<Codice::elenco_dispositivi>(std::move(detail)); }

// A revoked entry does not match even when its id is right. The identity is compared only when the
// member carries one; without it the device id alone decides.
bool active_entry_matches(std::span<const protocol::DeviceEntry> entries, const protocol::MemberRef& member) {
  return std::ranges::any_of(entries, [&](const protocol::DeviceEntry& e) {
    return !e.revoked_at_ms && e.id == member.device && (!member.identity || *member.identity == e.identity);
  });
}

void add_once(std::vector<std::string>& list, const std::string& name) {
  if (std::ranges::find(list, name) == list.end()) list.push_back(name);
}

// An empty optional means that nobody in the address book has this name, which is different from a
// store that could not be read. The contact is moved out of the list, so nothing returned depends
// on the store's lock.
std::expected<std::optional<protocol::Contact>, ClientError> known_contact_named(Engine& engine, std::string_view name) {
  auto store = engine.store.lock();
  auto contacts = store::list_contacts(*store);
  if (!contacts) return std::unexpected(client_error_from_store(contacts.error()));
  const auto it = std::ranges::find(*contacts, name, &protocol::Contact::username);
  if (it == contacts->end()) return std::nullopt;
  return std::move(*it);
}

// A copy of a real device's record under a key of the service's own carries no binding that holds:
// it must never reach a Welcome.
std::expected<bool, ClientError> bound(GiroDiAggiunta& run, ByteView key_package, const Uuid& device) {
  // A leaf that cannot be read is an error and ends the run; a binding that does not hold is
  // logged and gives false, and the callers then skip that leaf alone.
  auto leaf = mls::key_package_member(key_package, run.participant);
  if (!leaf) return std::unexpected(mls::to_client_error(leaf.error()));
  if (mls::verify_legame_foglia(leaf->member, leaf->signature_key)) return true;
  gruppi::annota(fmt::format("una foglia servita per {} non porta un legame che regga: il giro non la fa entrare",
                             device.text()));
  return false;
}

std::expected<protocol::MemberRef, ClientError> member_of(GiroDiAggiunta& run, ByteView key_package) {
  auto member = mls::key_package_member_record(key_package, run.participant);
  if (!member) return std::unexpected(mls::to_client_error(member.error()));
  return std::move(*member);
}

// The order of the checks decides what is reported: a device already in the group, or not
// approved, returns before it can put its owner in needs_update or accepted_usernames. The rule
// check is per device, so a person with one current and one old device ends up in both lists.
void accept_or_skip(GiroDiAggiunta& run, const std::string& username, const Uuid& device, Bytes key_package) {
  if (run.group_member_devices.contains(device)) return;
  if (run.approved_devices && !run.approved_devices->contains(device)) return;
  if (run.regola_solo_amministratori && !mls::key_package_supports_regole(key_package, run.participant)) {
    add_once(run.needs_update, username);
    return;
  }
  add_once(run.accepted_usernames, username);
  // The two vectors run in parallel: the device at index i owns the KeyPackage at index i, so they
  // must be pushed together.
  run.devices_to_add.push_back(device);
  run.key_packages_to_add.push_back(std::move(key_package));
}

// The list the log's key for the name signed, read afresh for each KeyPackage.
asio::awaitable<std::expected<protocol::SignedDeviceList, ClientError>> vouched_list(Engine& engine,
                                                                                    const std::string& name) {
  auto fetched = co_await trasporto::fetch_kt_history_as_user(*engine.net, name);
  // A failed fetch does not return here: the error is wrapped and handed on, so that
  // verify_peer_kt_history decides what a missing history means.
  StoriaServita storia = fetched ? StoriaServita(std::move(*fetched))
                                 : StoriaServita(std::unexpected(client_error_from_api(fetched.error())));
  auto entries = co_await verify_peer_kt_history(engine, std::move(storia), protocol::kt_username_label(name));
  if (!entries) co_return std::unexpected(std::move(entries).error());
  // This check also makes the back() below valid, since that needs at least one entry.
  if (entries->empty()) {
    co_return std::unexpected(errore<Codice::key_transparency>(fmt::format("«{}» non e nel log delle chiavi", name)));
  }
  auto list = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", name, false);
  if (!list) co_return std::unexpected(client_error_from_api(list.error()));
  // The signature is checked against the identity in the last entry of the verified history, so a
  // list signed with a key from an earlier entry is refused once the key has changed.
  if (!protocol::verify_device_list(*list, entries->back().second.identity)) {
    co_return std::unexpected(
        elenco(fmt::format("l'elenco dei dispositivi di «{}» non e firmato da chi il log dice", name)));
  }
  co_return std::move(*list);
}

// Compares the active entries of the signed list with the devices a leaf was counted for. With
// three active entries and leaves for two of them, the text says 2 out of 3 and names the third;
// with none missing it is empty and the caller records nothing. Revoked entries count on neither
// side.
std::string left_out_text(const std::string& name, const std::set<Uuid>& person_devices,
                          const protocol::SignedDeviceList& list) {
  std::size_t active = 0;
  std::vector<std::string> missing;
  for (const auto& e : list.devices) {
    if (e.revoked_at_ms) continue;
    ++active;
    if (!person_devices.contains(e.id)) missing.push_back(fmt::format("«{}»", e.name));
  }
  if (missing.empty()) return {};
  return fmt::format("«{}» e nel gruppo con {} dispositivi su {}: da {} non c'erano foglie da prendere", name,
                     person_devices.size(), active, fmt::join(missing, ", "));
}

// name is the normalized form, used for lookups and comparisons; as_passed is what the caller
// wrote, and is what goes into the run's lists of people.
asio::awaitable<Result<void>> gather_named(GiroDiAggiunta& run, Engine& engine, const std::string& name,
                                    const std::string& as_passed) {
  auto contact = known_contact_named(engine, name);
  if (!contact) co_return std::unexpected(std::move(contact).error());
  // For someone outside the address book the list stays empty and the fetch is made without access
  // keys.
  std::vector<Key32> keys;
  if (*contact) {
    auto found = access_keys_to_try(engine, (*contact)->address, std::nullopt);
    if (!found) co_return std::unexpected(std::move(found).error());
    keys = std::move(*found);
  }
  auto served = co_await fetch_key_packages_by_username(engine, name, std::move(keys));
  if (!served) co_return std::unexpected(std::move(served).error());
  std::set<Uuid> person_devices;
  std::optional<protocol::SignedDeviceList> person_list;
  for (const auto& text : served->key_packages) {
    auto bytes = from_hex(text);
    if (!bytes) co_return std::unexpected(gruppo("KeyPackage non esadecimale"));
    auto member = member_of(run, *bytes);
    if (!member) co_return std::unexpected(std::move(member).error());
    // With an approved set, unapproved devices and unbound leaves are dropped before the checks
    // below, so a package that could not enter anyway cannot end the run and costs no requests.
    // Without one, the binding is checked only after the leaf has matched the device list.
    if (run.approved_devices) {
      if (!run.approved_devices->contains(member->device)) continue;
      auto holds = bound(run, *bytes, member->device);
      if (!holds) co_return std::unexpected(std::move(holds).error());
      if (!*holds) continue;
    }
    // A leaf may carry the person's name or the placeholder of its own address. The placeholder
    // proves nothing about the name, which is why the address is compared with the vouched list
    // further down.
    if (member->label != name && member->label != protocol::placeholder_username_for_address(member->address)) {
      co_return std::unexpected(gruppo(fmt::format("il pacchetto di «{}» si presenta come «{}»", name, member->label)));
    }
    auto list = co_await vouched_list(engine, name);
    if (!list) co_return std::unexpected(std::move(list).error());
    if (list->address != member->address) {
      co_return std::unexpected(gruppo(fmt::format("il pacchetto di «{}» dichiara un indirizzo che non e il suo", name)));
    }
    if (!active_entry_matches(list->devices, *member)) {
      co_return std::unexpected(
          elenco(fmt::format("il pacchetto di «{}» viene da un dispositivo che il suo elenco non riconosce", name)));
    }
    // Kept before the binding check, so that a device skipped for its binding is still reported by
    // left_out_text: it is active in the list but never reaches person_devices. If several
    // packages are served, the last list read is used.
    person_list = std::move(*list);
    if (!run.approved_devices) {
      auto holds = bound(run, *bytes, member->device);
      if (!holds) co_return std::unexpected(std::move(holds).error());
      if (!*holds) continue;
    }
    // insert reports false when the device is already present. This runs before accept_or_skip, so
    // devices that are already in the group are counted as well and left_out_text does not call
    // them missing.
    if (!person_devices.insert(member->device).second) {
      co_return std::unexpected(gruppo(fmt::format(
          "«{}» ha mandato due foglie dello stesso dispositivo: una resterebbe nel gruppo senza che nessuno la tenga",
          name)));
    }
    accept_or_skip(run, as_passed, member->device, std::move(*bytes));
  }
  // No list is held when nothing was served or when the approved set dropped every leaf; nothing
  // is then said about missing devices.
  if (person_list) {
    if (auto text = left_out_text(name, person_devices, *person_list); !text.empty()) {
      run.left_out.push_back(std::move(text));
    }
  }
  co_return Result<void>{};
}

// Stored text that does not parse is treated like no text, so the chain check starts without an
// earlier list instead of failing.
std::optional<protocol::SignedDeviceList> stored_list(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = protocol::json::from_json<protocol::SignedDeviceList>(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Here the name proves nothing, so the address and identity saved in the address book are the
// starting point, and each leaf is measured against them. A person who is not in the address book
// is therefore an error.
asio::awaitable<Result<void>> gather_nameless(GiroDiAggiunta& run, Engine& engine, const std::string& name,
                                       const std::string& as_passed) {
  auto found = known_contact_named(engine, name);
  if (!found) co_return std::unexpected(std::move(found).error());
  if (!*found) {
    co_return std::unexpected(gruppo(fmt::format(
        "«{}» non e in rubrica: di una persona che non dichiara un nome                      l'identita si conosce "
        "solo per averci parlato",
        name)));
  }
  const protocol::Contact contact = std::move(**found);
  std::optional<protocol::SignedDeviceList> stored;
  {
    // The block ends the store's lock before the co_await below, so it is not held while the
    // coroutine is suspended.
    auto store = engine.store.lock();
    auto text = store::get_device_list(*store, contact.address);
    if (!text) co_return std::unexpected(client_error_from_store(text.error()));
    stored = stored_list(*text);
  }
  auto chain = co_await check_peer_chain(engine, contact.address, contact.identity, std::move(stored));
  if (!chain) co_return std::unexpected(std::move(chain).error());
  auto keys = access_keys_to_try(engine, contact.address, std::nullopt);
  if (!keys) co_return std::unexpected(std::move(keys).error());
  auto served = co_await fetch_key_packages_by_aci(engine, contact.address.aci, std::move(*keys));
  if (!served) co_return std::unexpected(std::move(served).error());
  std::set<Uuid> person_devices;
  std::vector<std::pair<Uuid, Bytes>> collected;
  for (const auto& text : served->key_packages) {
    auto bytes = from_hex(text);
    if (!bytes) co_return std::unexpected(gruppo("KeyPackage non esadecimale"));
    auto member = member_of(run, *bytes);
    if (!member) co_return std::unexpected(std::move(member).error());
    if (member->address != contact.address) {
      co_return std::unexpected(gruppo("una foglia servita per quell'indirizzo ne dichiara un altro"));
    }
    // Stricter than gather_named: only the placeholder is accepted, so a leaf that claims a real
    // name for a person without one ends the run.
    if (member->label != protocol::placeholder_username_for_address(member->address)) {
      co_return std::unexpected(
          gruppo(fmt::format("una foglia di chi non dichiara un nome si presenta come «{}»", member->label)));
    }
    if (!active_entry_matches(chain->device_list.devices, *member)) {
      co_return std::unexpected(elenco("una foglia viene da un dispositivo che il suo elenco firmato non riconosce"));
    }
    auto holds = bound(run, *bytes, member->device);
    if (!holds) co_return std::unexpected(std::move(holds).error());
    if (!*holds) continue;
    if (!person_devices.insert(member->device).second) {
      co_return std::unexpected(
          gruppo("sono arrivate due foglie dello stesso dispositivo: una resterebbe nel gruppo senza che nessuno la tenga"));
    }
    // Devices already in the group are dropped only after the duplicate check, so two leaves for
    // such a device are still an error.
    if (run.group_member_devices.contains(member->device)) continue;
    collected.emplace_back(member->device, std::move(*bytes));
  }
  // The run is filled only after every leaf has been through the checks, so an error above adds
  // nothing of this person to it; gather_named instead adds leaves as it goes.
  for (auto& [device, key_package] : collected) accept_or_skip(run, as_passed, device, std::move(key_package));
  co_return Result<void>{};
}

}  // namespace

// The choice is made on the normalized name. username belongs to this coroutine's frame and both
// helpers are awaited here, so the references they receive stay valid until they finish.
asio::awaitable<Result<void>> gather_person_devices(GiroDiAggiunta& run, Engine& engine, std::string username) {
  auto name = protocol::normalize_username(username);
  if (!name) co_return std::unexpected(client_error_from_protocol(name.error()));
  if (protocol::looks_like_placeholder(*name)) co_return co_await gather_nameless(run, engine, *name, username);
  co_return co_await gather_named(run, engine, *name, username);
}

}  // namespace qv::client
