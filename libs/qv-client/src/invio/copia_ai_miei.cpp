/*
 * Sends the account's own devices a copy of a message, wrapped in a Sync body that names the
 * counterpart. After prepare_copies_to_own_devices has picked the targets, a copy can be sealed
 * together with the message's own seals, or one device at a time by seal_copies_to_own_devices.
 * keep_copies_sealed_beside links the two: it takes the devices already served out of the targets,
 * so the second way covers only the rest. On both ways the outbox row is written beside the seal,
 * and the frame is handed to the session only afterwards.
 */
#include "invio/copia_ai_miei.hpp"

#include <algorithm>
#include <memory>

#include "invio/copie_ai_miei.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/copie_in_attesa.hpp"
#include "invio/per_dispositivo.hpp"
#include "invio/righe.hpp"
#include "invio/rubrica_ai_nuovi.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

Result<std::string> contact_username(Engine& engine, const protocol::IdentityAddress& counterpart) {
  auto contact = store::get_contact(*engine.store.lock(), counterpart);
  if (!contact) return std::unexpected(client_error_from_store(contact.error()));
  // The stored address must equal the one asked for, or the name is left empty: a copy never pairs
  // this counterpart with a username kept under another address.
  if (*contact && (*contact)->address == counterpart) return (*contact)->username;
  return std::string();
}

std::optional<protocol::InitialMessage> opening_for(const CopieDelMessaggio& copie, const Uuid& device) {
  const auto it = copie.destinazioni.initial.find(device);
  if (it == copie.destinazioni.initial.end()) return std::nullopt;
  return it->second;
}

bool is_new_device(const CopieDelMessaggio& copie, const Uuid& device) {
  return std::ranges::find(copie.destinazioni.new_devices, device) != copie.destinazioni.new_devices.end();
}

}  // namespace

// Works on a copy, so the counterpart's body keeps its key. An attachment with `visioni` set
// reaches the own devices without the key; other bodies pass unchanged.
B body_for_own_devices(const B& body) {
  B out = body;
  if (auto* a = std::get_if<B::Attachment>(&out.value); a && a->attachment.visioni) a->attachment.key.clear();
  return out;
}

boost::asio::awaitable<Result<std::optional<CopieDelMessaggio>>> prepare_copies_to_own_devices(
    Engine& engine, protocol::IdentityAddress counterpart, B body, std::string uid) {
  using Out = std::optional<CopieDelMessaggio>;
  // A Sync is itself a copy, and wrapping it again would send copies of copies.
  if (std::holds_alternative<B::Sync>(body.value)) co_return Out{};
  QV_CO_TRY(auto destinazioni, co_await own_copy_targets(engine, std::nullopt));
  if (destinazioni.targets.empty()) co_return Out{};
  const auto& own = destinazioni.noi.own->address;
  // A session still waiting for its answer carries its opening with every copy, whichever run
  // opened it: a copy without it cannot be opened by a sibling that missed the first.
  QV_CO_TRY_VOID(prepare_initial_messages(engine, own, destinazioni.targets, destinazioni.initial,
                 engine.orologio->unix_ms()));
  if (!destinazioni.new_devices.empty()) {
    auto book = co_await address_book_to_new_devices(engine, own, destinazioni.new_devices, destinazioni.initial);
    if (!book) {
      // Only logged: the message's copy must still go out when the address book could not.
      invio::annota(esecuzione::Livello::Avviso, "rubrica ai propri dispositivi nuovi non partita",
                    {{"errore", error_text(book.error())}});
    }
  }
  QV_CO_TRY(auto username, contact_username(engine, counterpart));
  // The uid is copied here and moved only in the return below; moving it here would leave the
  // result with an empty one.
  B sync{B::Sync{protocol::address_to_text(counterpart), std::move(username), uid,
                 protocol::Boxed<B>(body_for_own_devices(body)), std::nullopt, std::nullopt}};
  co_return Out(CopieDelMessaggio{std::move(destinazioni), std::move(sync), std::move(uid)});
}

std::unique_ptr<CopieAccanto> copies_to_seal_beside(Engine& engine, const CopieDelMessaggio& copie) {
  const auto& own = copie.destinazioni.noi.own;
  auto out = std::make_unique<CopieAccanto>(CopieAccanto{SigilliInsieme{own->address, {}, copie.sync, copie.uid}, {}});
  for (const auto& device : copie.destinazioni.targets) {
    // An established device with copies still waiting is left out here and stays in the targets
    // for the later way. A new device is taken regardless.
    if (is_new_device(copie, device) || !has_waiting_copies(engine, device)) out->sigilli.devices.push_back(device);
  }
  if (out->sigilli.devices.empty()) return nullptr;
  out->sigilli.lato.own = own;
  out->voci.resize(out->sigilli.devices.size());
  const bool sveglia = wakes_recipient(copie.sync);
  // The callback lives inside the object it points to, which works because that object stays at
  // one heap address. The engine and `copie` are held by reference and must outlive the seals.
  out->sigilli.insieme = [&engine, &copie, sveglia, accanto = out.get()](std::size_t i, store::Store& store,
                                                                         const protocol::Envelope& envelope) -> Result<void> {
    const auto& device = accanto->sigilli.devices[i];
    auto entry = own_device_entry(copie.destinazioni.noi.own->address, device, opening_for(copie, device), envelope, sveglia);
    QV_TRY(auto riga, queue_outbox_entry_in(store, static_cast<std::int64_t>(engine.orologio->unix_ms()), entry));
    accanto->voci[i] = VoceInUscita{riga, std::get<protocol::Uscita::Socket>(std::move(entry.value)), true};
    return {};
  };
  return out;
}

// A device whose seal failed stays in the targets for another try; one that answered without an
// envelope leaves them but yields no frame. With A sealed, B failed and C without an envelope, the
// targets keep B and only A's frame is returned.
std::vector<VoceInUscita> keep_copies_sealed_beside(CopieDelMessaggio& copie, CopieAccanto& accanto) {
  std::vector<VoceInUscita> out;
  const auto& seals = accanto.sigilli.per_dispositivo;
  for (std::size_t i = 0; i < seals.size(); ++i) {
    if (!seals[i]) continue;
    std::erase(copie.destinazioni.targets, accanto.sigilli.devices[i]);
    if (*seals[i] && accanto.voci[i]) out.push_back(std::move(*accanto.voci[i]));
  }
  return out;
}

void hand_copies_sealed_beside(Engine& engine, std::vector<VoceInUscita> voci) {
  // The result only tells whether the live session took the frame; the outbox row exists either
  // way.
  for (auto& voce : voci) (void)hand_queued_frame(engine, std::move(voce));
}

// For frames not handed over yet: their rows go in a single write transaction, and the first
// failed delete ends it with an error.
void take_back_copies_sealed_beside(Engine& engine, std::vector<VoceInUscita> voci) {
  if (voci.empty()) return;
  auto store = engine.store.lock();
  (void)store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
    for (const auto& voce : voci) QV_TRY_VOID(store::outbox_delete(s, voce.id));
    return {};
  });
}

// The caller's `with_first_copy` runs inside the transaction of a copy's seal, and is cleared once
// that copy is sealed and queued. If the first device yields no copy and the second does, it
// commits with the second. If still set on return, no copy carried it. An error from a seal ends
// the loop, leaving the later devices without a copy.
boost::asio::awaitable<Result<void>> seal_copies_to_own_devices(Engine& engine, CopieDelMessaggio copie,
                                                                std::optional<protocol::KtGossip> checkpoint,
                                                                InsiemeAllaCopia* with_first_copy) {
  const auto& own = copie.destinazioni.noi.own->address;
  const bool sveglia = wakes_recipient(copie.sync);
  LatoDellInvio lato{copie.destinazioni.noi.own};
  for (const auto& device : copie.destinazioni.targets) {
    const auto& nuovi = copie.destinazioni.new_devices;
    const bool fresh = std::ranges::find(nuovi, device) != nuovi.end();
    std::optional<protocol::InitialMessage> initial;
    if (auto it = copie.destinazioni.initial.find(device); it != copie.destinazioni.initial.end()) initial = it->second;
    const bool carries = with_first_copy && *with_first_copy;
    // The copy's frame is queued in its seal's own transaction, with what the caller commits beside it.
    std::optional<VoceInUscita> queued;
    const InsiemeAlSigillo insieme = [&](store::Store& store, const protocol::Envelope& envelope) -> Result<void> {
      auto entry = own_device_entry(own, device, initial, envelope, sveglia);
      QV_TRY(auto riga, queue_outbox_entry_in(store, static_cast<std::int64_t>(engine.orologio->unix_ms()), entry));
      if (carries) (*with_first_copy)(store);
      queued = VoceInUscita{riga, std::get<protocol::Uscita::Socket>(std::move(entry.value)), true};
      return {};
    };
    QV_CO_TRY(auto sealed, co_await send_copy_to_sibling(engine, own, device, copie.uid, copie.sync, checkpoint, fresh,
                           insieme, &lato));
    // No queued frame means nothing to hand over, and `with_first_copy` stays armed for the next
    // device.
    if (!sealed || !queued) continue;
    // Cleared here and not inside the callback, because the seal can still fail after the callback
    // has run.
    if (carries) *with_first_copy = nullptr;
    (void)hand_queued_frame(engine, std::move(*queued));
  }
  co_return Result<void>{};
}

// Prepares and seals in one go, with no work of the caller's tied to the first copy. Having no
// device to copy to counts as success.
boost::asio::awaitable<Result<void>> copy_to_own_devices(Engine& engine, protocol::IdentityAddress counterpart,
                                                         B body, std::string uid,
                                                         std::optional<protocol::KtGossip> checkpoint) {
  QV_CO_TRY(auto copie, co_await prepare_copies_to_own_devices(engine, std::move(counterpart), std::move(body),
                        std::move(uid)));
  if (!copie) co_return Result<void>{};
  co_return co_await seal_copies_to_own_devices(engine, std::move(*copie), std::move(checkpoint));
}

}  // namespace qv::client
