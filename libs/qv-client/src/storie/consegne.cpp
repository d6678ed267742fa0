/*
 * Works out which story or withdrawal a contact's device is owed next and records how each send
 * ended. next_story_delivery hands out the pair at the front of a queue without removing it, and
 * finish_story_delivery takes it out, so the same delivery comes back until it is finished. Each
 * step locks the store and loads the state afresh, which lets story_delivery_still_due notice what
 * changed since the pick. The `giro` flag, under its own mutex, admits one run at a time and
 * remembers a request that came meanwhile.
 */
#include "storie/consegne.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "storie/ricevute.hpp"
#include "storie/stato_dell_area.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;
using Coppia = std::pair<std::string, std::string>;

// A failed read and an absent contact both come back as nullopt, so callers can't tell them apart.
std::optional<protocol::Contact> contact_at(store::Store& store, std::string_view address) {
  auto contact = store::get_contact(store, address);
  if (!contact) return std::nullopt;
  return std::move(*contact);
}

// A withdrawal carries just the id and the expiry, while a story carries its whole content. The
// pair's address and device texts are kept as they are, because finish_story_delivery finds the
// queue entry by comparing them.
StoryDelivery delivery_of(const protocol::StoriaMia& s, const Coppia& pair, const protocol::Contact& c, bool withdrawal) {
  StoryDelivery d;
  if (withdrawal) {
    d.body = B{B::StoriaRitirata{s.id, s.scade_alle_ms}};
  } else {
    d.body = B{B::Storia{s.id, s.allegato, s.tipo, s.testo, s.pubblicata_alle_ms, s.niente_catture}};
  }
  d.id = s.id;
  d.address = pair.first;
  d.device = pair.second;
  d.identity = c.identity;
  d.withdrawal = withdrawal;
  d.recipient = c.address;
  return d;
}

// The first owed withdrawal of a live story; expired stories owe none.
std::optional<StoryDelivery> take_withdrawal(store::Store& store, StatoStorie& stato, std::uint64_t now, bool& changed) {
  for (auto& s : stato.mie) {
    auto& owed = s.ritiri_da_consegnare;
    if (now >= s.scade_alle_ms) {
      // Clearing a queue that was already empty is no change, so it causes no write by itself.
      changed |= !owed.empty();
      owed.clear();
      continue;
    }
    while (!owed.empty()) {
      // A blocked contact is still served here: a withdrawal needs only a contact that can be
      // read. Pairs without one are dropped so that they don't hold up those behind them.
      if (auto c = contact_at(store, owed.front().first)) return delivery_of(s, owed.front(), *c, true);
      owed.erase(owed.begin());
      changed = true;
    }
  }
  return std::nullopt;
}

// The pair may have been queued long before, so the block, the audience and the device's stories
// bit are looked at again against what the store holds now.
bool story_due_to(store::Store& store, const protocol::StoriaMia& s, const Coppia& pair,
                  const protocol::Contact& c) {
  if (c.blocked || !contains(s.pubblico, pair.first)) return false;
  const auto capable = story_capable_devices(store, c.address, c.identity);
  return std::ranges::any_of(capable, [&](const Uuid& d) { return d.text() == pair.second; });
}

std::optional<StoryDelivery> take_story(store::Store& store, StatoStorie& stato, std::uint64_t now, bool& changed) {
  for (auto& s : stato.mie) {
    auto& owed = s.da_consegnare;
    if (s.ritirata || now >= s.scade_alle_ms) {
      changed |= !owed.empty();
      owed.clear();
      continue;
    }
    // With (a, 1) and (b, 2) queued and a blocked, the first pair is erased, `changed` becomes
    // true and (b, 2) is returned, still at the front of the queue.
    while (!owed.empty()) {
      auto c = contact_at(store, owed.front().first);
      if (c && story_due_to(store, s, owed.front(), *c)) return delivery_of(s, owed.front(), *c, false);
      owed.erase(owed.begin());
      changed = true;
    }
  }
  return std::nullopt;
}

bool holds_pair(const std::vector<Coppia>& v, const StoryDelivery& d) {
  return std::ranges::find(v, Coppia{d.address, d.device}) != v.end();
}

}  // namespace

// `giro` has three states: empty when no run is on, false during a run, true when another was
// asked for during it. A caller that gets false must not start a run, since its request is left
// for the current one to pick up.
bool stories_run_begin(const Engine& engine) {
  auto& s = stato_di(engine.storie);
  std::lock_guard lock(s.mutex);
  if (s.giro) {
    *s.giro = true;
    return false;
  }
  s.giro = false;
  return true;
}

// True means a request arrived during the run: the flag goes back to false, the run stays open and
// the caller has to go round again. Testing and resetting under one lock keeps a request from
// slipping in between and being lost.
bool stories_run_finish(const Engine& engine) {
  auto& s = stato_di(engine.storie);
  std::lock_guard lock(s.mutex);
  if (s.giro && *s.giro) {
    *s.giro = false;
    return true;
  }
  s.giro.reset();
  return false;
}

// Ends the run whatever the flag says, dropping a request left in it, so that the next
// stories_run_begin can succeed.
void stories_run_forget(const Engine& engine) {
  auto& s = stato_di(engine.storie);
  std::lock_guard lock(s.mutex);
  s.giro.reset();
}

ProssimaConsegna next_story_delivery(Engine& engine) {
  auto store = engine.store.lock();
  const std::uint64_t now = corrected_stories_time(*store, *engine.orologio);
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return stato.error();
  bool changed = false;
  // Withdrawals go before stories, and a story is looked for only when no withdrawal is owed.
  auto found = take_withdrawal(*store, *stato, now, changed);
  if (!found) found = take_story(*store, *stato, now, changed);
  // The pairs dropped on the way are saved before the delivery is handed out; if that save fails,
  // the error is returned instead of the delivery.
  if (changed) {
    if (auto saved = save_stories_state(*store, *stato); !saved) return saved.error();
  }
  if (found) return std::move(*found);
  return NienteDaConsegnare{};
}

// Meant for the time between the pick and the send, when the story may have been withdrawn,
// narrowed or expired. An unreadable state or contact counts as not due.
bool story_delivery_still_due(Engine& engine, const StoryDelivery& d) {
  auto store = engine.store.lock();
  const std::uint64_t now = corrected_stories_time(*store, *engine.orologio);
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return false;
  auto s = std::ranges::find(stato->mie, d.id, &protocol::StoriaMia::id);
  if (s == stato->mie.end()) return false;
  // For a withdrawal it is enough that the pair is still queued; the story's own checks don't
  // apply.
  if (d.withdrawal) return holds_pair(s->ritiri_da_consegnare, d);
  if (s->ritirata || now >= s->scade_alle_ms || !holds_pair(s->da_consegnare, d) || !contains(s->pubblico, d.address)) {
    return false;
  }
  auto c = store::get_contact(*store, d.address);
  return c && *c && !(*c)->blocked;
}

std::expected<void, ClientError> finish_story_delivery(Engine& engine, const StoryDelivery& d, bool delivered) {
  auto store = engine.store.lock();
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return std::unexpected(stato.error());
  auto s = std::ranges::find(stato->mie, d.id, &protocol::StoriaMia::id);
  if (s != stato->mie.end()) {
    const Coppia pair{d.address, d.device};
    // The pair leaves its queue whether or not it was delivered, so a failed send is not offered
    // again from here. `delivered` only decides whether the device is added to `consegnate`.
    std::erase(d.withdrawal ? s->ritiri_da_consegnare : s->da_consegnare, pair);
    if (!d.withdrawal && delivered && !contains(s->consegnate, d.device)) s->consegnate.push_back(d.device);
  }
  return save_stories_state(*store, *stato);
}

// The stored list counts only if it parses, names this very address and verifies under the
// contact's key; otherwise the contact has no capable devices. An absent list gives the same empty
// answer.
std::vector<Uuid> story_capable_devices(store::Store& store, const protocol::IdentityAddress& address,
                                        const protocol::IdentityPublic& identity) {
  auto stored = store::get_device_list(store, address);
  if (!stored || !*stored) return {};
  auto list = protocol::json::from_json<protocol::SignedDeviceList>(**stored);
  if (!list || list->address != address) return {};
  std::vector<Uuid> devices;
  for (const auto& [id, mask] : protocol::verify_device_list_with_capacita(*list, identity.verifying)) {
    if ((mask & kBitStorie) != 0) devices.push_back(id);
  }
  return devices;
}

std::vector<DestinatarioDellaStoria> story_delivery_targets(store::Store& store, const std::vector<std::string>& audience,
                                                           std::optional<std::string_view> filter) {
  std::vector<DestinatarioDellaStoria> targets;
  for (const auto& entry : audience) {
    if (filter && entry != *filter) continue;
    auto c = contact_at(store, entry);
    if (!c) continue;
    for (const auto& device : story_capable_devices(store, c->address, c->identity)) {
      targets.push_back({c->address, c->identity, device});
    }
  }
  return targets;
}

// Takes the devices from the audience, so `peer` must still be in `pubblico` when this runs. A
// pair already queued is not added twice.
void queue_story_withdrawals(store::Store& store, protocol::StoriaMia& storia, std::string_view peer) {
  for (const auto& t : story_delivery_targets(store, storia.pubblico, peer)) {
    Coppia pair{protocol::address_to_text(t.address), t.device.text()};
    if (std::ranges::find(storia.ritiri_da_consegnare, pair) == storia.ritiri_da_consegnare.end()) {
      storia.ritiri_da_consegnare.push_back(std::move(pair));
    }
  }
}

// An unreadable state gives an empty list, the same as having no live story for the peer.
std::vector<std::string> live_stories_for(Engine& engine, std::string_view peer) {
  std::vector<std::string> ids;
  auto store = engine.store.lock();
  const std::uint64_t now = corrected_stories_time(*store, *engine.orologio);
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return ids;
  for (const auto& s : stato->mie) {
    if (!s.ritirata && s.scade_alle_ms > now && contains(s.pubblico, peer)) ids.push_back(s.id);
  }
  return ids;
}

std::expected<protocol::VoceStoriaPropria, ClientError> withdraw_story_from(Engine& engine, std::string_view id,
                                                                         std::string_view peer) {
  auto store = engine.store.lock();
  auto stato = load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return std::unexpected(stato.error());
  auto s = std::ranges::find(stato->mie, id, &protocol::StoriaMia::id);
  if (s == stato->mie.end()) return std::unexpected(errore<Codice::backup>("storia sconosciuta"));
  // Queued before the peer leaves `pubblico`: the other way round no target would be found and no
  // withdrawal would be owed.
  queue_story_withdrawals(*store, *s, peer);
  std::erase(s->pubblico, peer);
  std::erase_if(s->da_consegnare, [&](const Coppia& p) { return p.first == peer; });
  // Built after the erasures, so the entry already shows the narrower audience that merge_own
  // applies on another device.
  auto voce = own_story_entry(*s);
  if (auto saved = save_stories_state(*store, *stato); !saved) return std::unexpected(saved.error());
  return voce;
}

}  // namespace qv::client
