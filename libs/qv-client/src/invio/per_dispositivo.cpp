/*
 * Seals one message body into an envelope for each target device and records the moved session in
 * the same store transaction. Control runs from the coroutines, which first wait for sessions
 * being replaced, to seal_for_devices, which reads the clock and proximity keys before taking the
 * store, then to one immediate transaction with a savepoint per device. The side data in
 * LatoDellInvio is filled by the first seal that needs it and reused by later seals for the same
 * recipient. Proximity keys are reported as sealed only after the store is released. An empty
 * optional inside a successful result means the device has no stored session.
 */
#include "invio/per_dispositivo.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "annotatore.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"
#include "lavoro_di_invio.hpp"

namespace qv::client {

namespace {

constexpr std::chrono::seconds kRiprovaDelSigillo{10};
// The longest single pause when only the store marker hints at a recent delivery; the retry loop
// then tries the encryption again.
constexpr std::chrono::milliseconds kPausaDelSegno{100};

// The profile as this recipient may see it, cut by the photo rules, with the device kinds we
// show; none when there is nothing to tell.
Result<std::optional<protocol::Profilo>> profile_for(store::Store& store, VisibilitaFoto visibilita) {
  auto profile = store::load_profilo(store);
  if (!profile) return std::unexpected(client_error_from_store(profile.error()));
  protocol::Profilo out = protocol::profile_for_peer(*profile, photo_decision(visibilita));
  auto kinds = device_kinds_for_contacts(store);
  if (!kinds) return std::unexpected(client_error_from_store(kinds.error()));
  out.tipi_dispositivi = std::move(*kinds);
  // An empty list of kinds counts as no list, so the test below can treat it as nothing to tell.
  if (out.tipi_dispositivi && out.tipi_dispositivi->empty()) out.tipi_dispositivi.reset();
  // All three must be missing to send no profile: versione 0 with foto_versione 3, or both zero
  // with one device kind listed, still yields a profile.
  if (out.versione == 0 && out.foto_versione == 0 && !out.tipi_dispositivi) return std::optional<protocol::Profilo>{};
  return std::optional<protocol::Profilo>(std::move(out));
}

// The side data for one account, gathered in the order the payload lists it.
Result<DatiDiLato> read_side_data(Engine& engine, store::Store& store, const protocol::IdentityAddress& own_address,
                                  const protocol::IdentityAddress& recipient, const protocol::MessageBody& body,
                                  std::uint64_t now_ms) {
  // The recipient is stored with the data because later seals compare it to decide whether this
  // reading can be reused.
  DatiDiLato out{recipient};
  // This may create the key inside the caller's savepoint, so a rollback of that step takes the
  // new key away too.
  auto access = store::access_key_get_or_create(store);
  if (!access) return std::unexpected(client_error_from_store(access.error()));
  out.access_key = *access;
  out.own = same_account(recipient, own_address);
  auto visibilita = photo_visible_to_peer(engine, store, own_address, recipient, body);
  if (!visibilita) return std::unexpected(visibilita.error());
  out.visibilita = *visibilita;
  auto profile = profile_for(store, *visibilita);
  if (!profile) return std::unexpected(profile.error());
  out.profilo = std::move(*profile);
  // Our own devices get our cached device list, and other accounts get the head of our account
  // chain. An empty cache is no error: the list is left out and the seal goes on.
  if (out.own) {
    if (auto cached = engine.chiavi.own_list_copy().list) out.elenco_dei_miei = protocol::json::to_json(*cached);
  } else {
    auto acts = store::catena_propria_atti_get(store);
    if (!acts) return std::unexpected(client_error_from_store(acts.error()));
    out.testa_catena = own_chain_head_for_messages(*acts, now_ms);
  }
  // Stays 0 for our own account, where the contact check is not even asked.
  out.file_diretti = !out.own && accepts_direct_files_from(engine, store, own_address, recipient) ? 1 : 0;
  auto relay = passa_dal_server_for_recipient(store, recipient, own_address, now_ms);
  if (!relay) return std::unexpected(relay.error());
  // With no relay setting for this recipient the field stays empty, which add_side_data takes as
  // nothing to set.
  if (*relay) out.passa_dal_server = protocol::PassaDalServer{(*relay)->generazione, (*relay)->acceso};
  return out;
}

// Puts the extras on the loaded session, from which seal_envelope then builds the payload. The
// access key, profile and direct-file value overwrite what the session held, even with an empty
// profile. The proximity key, own list and relay setting are touched only when present, and the
// chain head only for other accounts.
void add_side_data(protocol::OneToOneSession& session, const DatiDiLato& lato,
                   const std::optional<protocol::ChiaveDiVicinanza>& proximity) {
  session.access_key = lato.access_key;
  session.profilo = lato.profilo;
  if (proximity) protocol::set_vicinanza(session, *proximity);
  if (lato.elenco_dei_miei) protocol::set_elenco_dei_miei(session, *lato.elenco_dei_miei);
  if (!lato.own) session.testa_catena = lato.testa_catena;
  session.file_diretti = lato.file_diretti;
  if (lato.passa_dal_server) session.passa_dal_server = lato.passa_dal_server;
}

// The seal itself, inside the caller's transaction.
Result<std::optional<protocol::Envelope>> seal_in_transaction(Engine& engine, store::Store& store,
                                                              const protocol::IdentityAddress& recipient,
                                                              const Uuid& device, const protocol::MessageBody& body,
                                                              std::string_view uid,
                                                              const std::optional<protocol::KtGossip>& checkpoint,
                                                              const std::optional<protocol::ChiaveDiVicinanza>& proximity,
                                                              std::uint64_t now_ms,
                                                              const store::Identity* own,
                                                              std::optional<DatiDiLato>& lato,
                                                              const InsiemeAlSigillo& insieme) {
  auto loaded = load_live_session(store, recipient, device);
  if (!loaded) return std::unexpected(loaded.error());
  // A missing session is a success with no envelope, so the step is kept and the device does not
  // count as a failure.
  if (!*loaded) return std::optional<protocol::Envelope>{};
  auto& session = **loaded;
  // The device has not answered while the session still carries its opening message.
  const bool unconfirmed = session.iniziale.has_value();
  // With three devices of one account, the first seal reads the side data and the other two reuse
  // it. A bundle left from another recipient is read again, since photo visibility, relay setting
  // and chain head depend on who receives them.
  if (!lato || lato->recipient != recipient) {
    // Without the client's copy, as when there is no identity yet: what the store holds, or its error.
    std::optional<store::Identity> stored;
    if (!own) {
      auto loaded_identity = store::identity_load(store);
      if (!loaded_identity) return std::unexpected(client_error_from_store(loaded_identity.error()));
      stored = std::move(*loaded_identity);
    }
    auto read = read_side_data(engine, store, own ? own->address : stored->address, recipient, body, now_ms);
    if (!read) return std::unexpected(read.error());
    lato = std::move(*read);
  }
  add_side_data(session, *lato, proximity);
  auto envelope = protocol::seal_envelope(session, body, uid, checkpoint, now_ms);
  if (!envelope) return std::unexpected(errore<Codice::protocollo>(envelope.error()));
  // Sealing moves the session forward, so the new state must be stored in the same step as the
  // envelope. Without this the next seal would start again from the state this one has already
  // used.
  if (auto saved = save_live_session(store, recipient, device, session, now_ms, ChiaviKem::come_salvate); !saved) {
    return std::unexpected(saved.error());
  }
  // Runs after the session is saved, and its error fails the whole step, so the caller's savepoint
  // undoes the session change as well.
  if (insieme) {
    if (auto with = insieme(store, *envelope); !with) return std::unexpected(with.error());
  }
  // Comes last because the copies live in memory, where a store rollback does not reach: a seal or
  // a callback that failed above has returned before touching them. The flag was read before
  // sealing, from the session as it was loaded.
  keep_unconfirmed_copy(engine, device, unconfirmed, uid, body);
  return std::optional<protocol::Envelope>(std::move(*envelope));
}

using Sigillo = Result<std::optional<protocol::Envelope>>;

// True only for a real envelope. A success without a session has a value too, but nothing in it
// was sealed.
bool made(const Sigillo& sealed) { return sealed && *sealed; }

// What every seal of one call reads once, before the store is taken.
struct LettoFuori {
  // One clock reading serves every device of the list, so all their seals carry the same time.
  std::uint64_t now_ms = 0;
  // The direct-delivery state is never read under the store.
  std::vector<std::optional<protocol::ChiaveDiVicinanza>> proximity;
};

// One device's seal in a step of its own inside the caller's transaction.
Sigillo seal_in_step(Engine& engine, store::Store& store, const protocol::IdentityAddress& recipient,
                     const Uuid& device, std::size_t indice, const protocol::MessageBody& body, std::string_view uid,
                     const std::optional<protocol::KtGossip>& checkpoint, const LettoFuori& fuori,
                     LatoDellInvio& side, const AccantoAiSigilli& accanto) {
  // Side data read in a step taken back may name an access key never stored.
  const bool side_held = side.dati && side.dati->recipient == recipient;
  Sigillo sealed = std::optional<protocol::Envelope>{};
  if (auto begun = store::detail::savepoint_begin(store); !begun) {
    sealed = std::unexpected(client_error_from_store(begun.error()));
  } else {
    InsiemeAlSigillo insieme;
    // Binds the device's index into the callback. When the caller gave none, the local function
    // stays empty, and seal_in_transaction skips it by testing it.
    if (accanto.insieme) {
      insieme = [&](store::Store& s, const protocol::Envelope& envelope) { return accanto.insieme(indice, s, envelope); };
    }
    sealed = seal_in_transaction(engine, store, recipient, device, body, uid, checkpoint, fuori.proximity[indice],
                                 fuori.now_ms, side.own.get(), side.dati, insieme);
    // The savepoint is kept for any success, including a device without a session, and undone for
    // an error. When both the seal and the finish fail, the seal's own error is the one reported.
    auto finished = store::detail::savepoint_finish(store, sealed.has_value());
    if (sealed && !finished) sealed = std::unexpected(client_error_from_store(finished.error()));
  }
  // Only data read during this failed step is dropped. If device 0 sealed and device 1 fails, the
  // data came from device 0's kept step and stays; if device 0 itself fails, device 1 reads
  // everything afresh.
  if (!sealed && !side_held) side.dati.reset();
  return sealed;
}

// Must run before the store is locked. The proximity vector follows the device list index by
// index, with an empty entry where no key is due, and seal_in_step relies on that match.
LettoFuori read_outside(Engine& engine, const protocol::IdentityAddress& recipient, std::span<const Uuid> devices,
                        const protocol::MessageBody& body) {
  LettoFuori fuori{engine.orologio->unix_ms(), {}};
  fuori.proximity.reserve(devices.size());
  for (const auto& device : devices) fuori.proximity.push_back(proximity_key_due(engine, recipient, device, body));
  return fuori;
}

// Our identity is needed only to read the side data; the seal reads the store's without it.
void hold_own_identity(Engine& engine, LatoDellInvio& side, const protocol::IdentityAddress& recipient) {
  // Skipped when the side data already fits this recipient or the identity is already held. A
  // failed lookup is not reported here, as the pointer simply stays null.
  if ((!side.dati || side.dati->recipient != recipient) && !side.own) {
    if (auto held = own_identity(engine)) side.own = std::move(*held);
  }
}

// Seals the second body with its own recipient, uid and side data, appending one result per
// device. It sets neither `prima` nor `ferma`, so a failure here does not end the loop or change
// the results of the first list.
void seal_beside(Engine& engine, store::Store& store, SigilliInsieme& insieme,
                 const std::optional<protocol::KtGossip>& checkpoint, const LettoFuori& fuori) {
  AccantoAiSigilli accanto;
  accanto.insieme = insieme.insieme;
  for (std::size_t i = 0; i < insieme.devices.size(); ++i) {
    insieme.per_dispositivo.push_back(seal_in_step(engine, store, insieme.recipient, insieme.devices[i], i, insieme.body,
                                                   insieme.uid, checkpoint, fuori, insieme.lato, accanto));
  }
}

// The photo counts as shown only if at least one envelope was really made and the side data says
// this recipient may see it.
bool renews_photo(std::span<const Sigillo> sealed, const LatoDellInvio& side) {
  return std::ranges::any_of(sealed, made) && side.dati && side.dati->visibilita == VisibilitaFoto::visibile;
}

// Loops over the results and not the devices, because the results can be fewer: `ferma` may have
// cut the list, or `prima` may have left it empty. Only keys that went into a finished envelope
// are reported.
void proximity_keys_sealed(Engine& engine, const protocol::IdentityAddress& recipient, std::span<const Uuid> devices,
                           std::span<const Sigillo> sealed, const LettoFuori& fuori) {
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    if (made(sealed[i]) && fuori.proximity[i]) proximity_key_sealed(engine, recipient, devices[i], *fuori.proximity[i]);
  }
}

// Every device's seal in one transaction, then `insieme`'s. It commits when one of the first
// stands, so that a call whose seals all failed rolls back as a lone seal's failure did.
SigilliDellInvio seal_in_one_transaction(Engine& engine, store::Store& store, const protocol::IdentityAddress& recipient,
                                         std::span<const Uuid> devices, const protocol::MessageBody& body,
                                         std::string_view uid, const std::optional<protocol::KtGossip>& checkpoint,
                                         const LettoFuori& fuori, LatoDellInvio& side,
                                         const AccantoAiSigilli& accanto, SigilliInsieme* insieme,
                                         const LettoFuori* fuori_insieme) {
  SigilliDellInvio out;
  // Gives every device the same error, so the result list has one entry per device even when no
  // seal was tried.
  const auto all_failed = [&](ClientError e) {
    out.per_dispositivo.assign(devices.size(), std::unexpected(std::move(e)));
    return out;
  };
  if (auto begun = store::detail::transaction_begin_immediate(store); !begun) {
    return all_failed(client_error_from_store(begun.error()));
  }
  if (accanto.prima) {
    auto go = accanto.prima(store);
    // Both an error and a plain no roll back, so anything `prima` wrote is dropped. Only the error
    // fills the per-device results; a no leaves them empty and sets the flag.
    if (!go || !*go) {
      (void)store::detail::transaction_finish(store, false);
      if (!go) return all_failed(std::move(go).error());
      out.fermati_prima = true;
      return out;
    }
  }
  bool any_stands = false;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    auto& sealed = out.per_dispositivo.emplace_back(
        seal_in_step(engine, store, recipient, devices[i], i, body, uid, checkpoint, fuori, side, accanto));
    // A device without a session also counts as standing, so a call in which no device has one
    // still commits, along with what `prima` wrote.
    any_stands = any_stands || sealed.has_value();
    // The failed result stays in the list. With four devices and a stop at index 1, two results
    // come back, and a seal that stood at index 0 is still committed.
    if (!sealed && accanto.ferma && accanto.ferma(i, sealed.error())) break;
  }
  if (any_stands && insieme) seal_beside(engine, store, *insieme, checkpoint, *fuori_insieme);
  auto finished = store::detail::transaction_finish(store, any_stands);
  // The savepoints had succeeded, but nothing reached the store, so no envelope may leave. Seals
  // that stood become this commit error, while those that had failed keep their own. The side data
  // goes too, since it may name an access key that was rolled back.
  if (any_stands && !finished) {
    const auto lost = [&](LatoDellInvio& lato, std::vector<Sigillo>& seals) {
      lato.dati.reset();
      for (auto& sealed : seals) {
        if (sealed) sealed = std::unexpected(client_error_from_store(finished.error()));
      }
    };
    lost(side, out.per_dispositivo);
    if (insieme) lost(insieme->lato, insieme->per_dispositivo);
    return out;
  }
  // Reached only with the commit done or with no seal standing, and in the latter case neither
  // test is true. The store is still held by the caller.
  if (renews_photo(out.per_dispositivo, side) || (insieme && renews_photo(insieme->per_dispositivo, insieme->lato))) {
    renew_photo_if_due(engine, store);
  }
  return out;
}

// Splits the work around the store lock: direct-delivery state and our identity are read before
// it, all seals run under it, and the proximity keys are marked after it. Both recipients are
// prepared up front because their seals share the one transaction.
SigilliDellInvio seal_for_devices(Engine& engine, const protocol::IdentityAddress& recipient,
                                  std::span<const Uuid> devices, const protocol::MessageBody& body,
                                  std::string_view uid, const std::optional<protocol::KtGossip>& checkpoint,
                                  const AccantoAiSigilli& accanto, LatoDellInvio* lato,
                                  SigilliInsieme* insieme = nullptr) {
  const auto fuori = read_outside(engine, recipient, devices, body);
  std::optional<LettoFuori> fuori_insieme;
  if (insieme) {
    fuori_insieme = read_outside(engine, insieme->recipient, insieme->devices, insieme->body);
    hold_own_identity(engine, insieme->lato, insieme->recipient);
  }
  // A caller without side data of its own still has it shared among the devices of this call; it
  // is discarded at the end.
  LatoDellInvio only_these_seals;
  LatoDellInvio& side = lato ? *lato : only_these_seals;
  hold_own_identity(engine, side, recipient);
  // The lock is a temporary that lasts until the end of this statement, so the store is free again
  // before the proximity keys are handled below.
  auto out = seal_in_one_transaction(engine, *engine.store.lock(), recipient, devices, body, uid, checkpoint, fuori,
                                     side, accanto, insieme, fuori_insieme ? &*fuori_insieme : nullptr);
  proximity_keys_sealed(engine, recipient, devices, out.per_dispositivo, fuori);
  if (insieme) {
    proximity_keys_sealed(engine, insieme->recipient, insieme->devices, insieme->per_dispositivo, *fuori_insieme);
  }
  return out;
}

// A replacement that never ends must not stall every send: past the wait, the stored session seals.
boost::asio::awaitable<void> wait_replacements(Engine& engine, const protocol::IdentityAddress& recipient,
                                               std::span<const Uuid> devices) {
  // One deadline covers the whole list, so three busy devices share a single wait instead of
  // adding up three.
  const esecuzione::Istante deadline = engine.orologio->adesso() + kAttesaDellAdozione;
  for (const auto& device : devices) {
    if (!co_await wait_session_replacement(engine, recipient, device, deadline)) {
      invio::annota(esecuzione::Livello::Avviso, "una sessione in sostituzione non si e' liberata in tempo",
                    {{"dispositivo", device.text()}});
    }
  }
}

}  // namespace

Result<std::optional<protocol::Envelope>> seal_for_device(Engine& engine, const protocol::IdentityAddress& recipient,
                                                             const Uuid& device, const protocol::MessageBody& body,
                                                             std::string_view uid,
                                                             const std::optional<protocol::KtGossip>& checkpoint,
                                                             const InsiemeAlSigillo& insieme, LatoDellInvio* lato) {
  AccantoAiSigilli accanto;
  if (insieme) {
    accanto.insieme = [&](std::size_t, store::Store& s, const protocol::Envelope& envelope) { return insieme(s, envelope); };
  }
  auto sealed = seal_for_devices(engine, recipient, std::span(&device, 1), body, uid, checkpoint, accanto, lato);
  // The list has exactly one entry here: `prima` is not set, so the seal is either tried once or
  // filled with the transaction's error.
  return std::move(sealed.per_dispositivo.front());
}

// The body, the engine and the side data are held by reference or pointer, so the caller must keep
// them alive until the coroutine ends. The other arguments are copies in its own frame.
boost::asio::awaitable<Result<std::optional<protocol::Envelope>>> encrypt_for_device(
    Engine& engine, protocol::IdentityAddress recipient, Uuid device, const protocol::MessageBody& body, std::string uid,
    std::optional<protocol::KtGossip> checkpoint, InsiemeAlSigillo insieme, LatoDellInvio* lato) {
  co_await wait_replacements(engine, recipient, std::span(&device, 1));
  co_return seal_for_device(engine, recipient, device, body, uid, checkpoint, insieme, lato);
}

boost::asio::awaitable<SigilliDellInvio> encrypt_for_devices(Engine& engine, protocol::IdentityAddress recipient,
                                                             std::vector<Uuid> devices, const protocol::MessageBody& body,
                                                             std::string uid, std::optional<protocol::KtGossip> checkpoint,
                                                             AccantoAiSigilli accanto, LatoDellInvio* lato,
                                                             SigilliInsieme* insieme) {
  co_await wait_replacements(engine, recipient, devices);
  // The second recipient's devices get a deadline of their own, counted from when the first wait
  // is over. After this, the seals run without suspending.
  if (insieme) co_await wait_replacements(engine, insieme->recipient, insieme->devices);
  co_return seal_for_devices(engine, recipient, devices, body, uid, checkpoint, accanto, lato, insieme);
}

bool is_no_sending_chain(const ClientError& e) {
  const auto* p = e.protocol_error();
  return p && p->kind == protocol::ProtocolError::Kind::NoSendingChain;
}

boost::asio::awaitable<Result<std::optional<protocol::Envelope>>> retry_within_ten_seconds(
    Engine& engine, protocol::IdentityAddress recipient, Uuid device, const protocol::MessageBody& body,
    std::string uid, std::optional<protocol::KtGossip> checkpoint, InsiemeAlSigillo insieme, LatoDellInvio* lato) {
  auto& orologio = *engine.orologio;
  const esecuzione::Istante deadline = orologio.adesso() + kRiprovaDelSigillo;
  for (;;) {
    // The arguments are copied and not moved, because the next round needs them again.
    auto sealed = co_await encrypt_for_device(engine, recipient, device, body, uid, checkpoint, insieme, lato);
    // Any success ends the loop, also one without an envelope, and so does any error other than
    // the missing sending chain. Past the deadline the last failure is returned as it is.
    if (sealed || !is_no_sending_chain(sealed.error()) || orologio.adesso() >= deadline) co_return sealed;
    // A delivery from the device is being opened right now, so it is worth waiting for the change
    // signal up to the full deadline.
    if (envelope_in_progress(engine.chiavi.guardie(), recipient, device)) {
      (void)co_await esecuzione::with_deadline(orologio, deadline, engine.chiavi.guardie().deliveries_changed);
    } else if (half_envelope_marker_fresh(engine, recipient, device)) {
      // The pause is capped by the time left: with 40 ms to the deadline it lasts 40 ms and not
      // 100.
      const auto soon = std::min(deadline, orologio.adesso() + kPausaDelSegno);
      (void)co_await esecuzione::with_deadline(orologio, soon, engine.chiavi.guardie().deliveries_changed);
    } else {
      // With no delivery under way and no fresh marker, nothing is expected to bring the chain, so
      // the failure goes back at once.
      co_return sealed;
    }
  }
}

void keep_unconfirmed_copy(Engine& engine, const Uuid& device, bool unconfirmed, std::string_view uid,
                           const protocol::MessageBody& body) {
  if (!unconfirmed) {
    stato_di(engine.invio).kept_copies.lock()->erase(device);
    return;
  }
  // The JSON text is built before the lock is taken, to keep the locked part short.
  CopiaTenuta nuova{std::string(uid), protocol::message_body_to_json(body)};
  auto copies = stato_di(engine.invio).kept_copies.lock();
  auto& list = (*copies)[device];
  list.push_back(std::move(nuova));
  std::size_t testo = 0;
  for (const auto& copia : list) testo += copia.corpo.size();
  // Drops from the front, where the oldest copies are, until both limits hold. The text limit
  // spares the last copy, so one oversized body is still kept. With a text limit of 10 and bodies
  // of 5, 3 and 4, the total of 12 drops the 5 and leaves 7.
  while (list.size() > kCopieTenute || (list.size() > 1 && testo > kTestoDelleCopieTenute)) {
    testo -= list.front().corpo.size();
    list.pop_front();
  }
}

}  // namespace qv::client
