/*
 * Writes a finished key resolution to the store in one transaction and tells the interface about
 * it afterwards. commit_resolution drives the attempts: tenta takes the store lock,
 * tenta_nella_transazione compares the log checkpoint, and scrivi does the writes. When the
 * checkpoint has moved, the attempt ends with nothing written, the log entry is verified again
 * with the lock released, and the new base is tried. The safety number helpers at the end join our
 * own address and account key with a contact's, and also serve callers outside the commit.
 */
#include "errore/esiti.hpp"

#include <algorithm>

#include "chiavi/commit.hpp"
#include "chiavi/risoluzione.hpp"
#include "chiavi/sessioni_nuove.hpp"
#include "chiavi/storia_kt.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kCheckpointInMoto = "il checkpoint del registro ha continuato a spostarsi durante la verifica";
// Counts the repeats, not the attempts: with riprese at 0, 1 and 2 the transaction is tried three
// times, and a third moved checkpoint ends in the error.
constexpr unsigned kRipreseMassime = 2;

using Scritto = std::expected<bool, ClientError>;

// Steps inside the transaction; true when a stored contact's key changed.
Scritto scrivi(store::Store& store, RisoluzioneDaSalvare& r, std::int64_t adesso) {
  bool chiave_cambiata = false;
  const auto* nome = r.peer.as_username();
  // A peer given without a username is never saved as a contact here, even when saving was asked
  // for; the flag then stays false and no key change is reported.
  if (r.save_as_contact && nome) {
    protocol::Contact contatto;
    contatto.username = *nome;
    contatto.address = r.address;
    contatto.identity = r.account_key;
    auto cambiata = store::update_contact_identity(store, contatto, adesso);
    if (!cambiata) return from_store(cambiata.error());
    chiave_cambiata = *cambiata;
  }
  // Read inside the transaction, so the answer still holds when the new sessions are written
  // below.
  auto con_sessione = store::session_device_ids(store, r.address);
  if (!con_sessione) return from_store(con_sessione.error());
  // Another resolution was faster for these devices: its sessions stay.
  std::erase_if(r.sessions, [&](const NewSession& s) {
    const bool gia = std::ranges::find(*con_sessione, s.device) != con_sessione->end();
    // The initial message goes with its session: one left behind would announce a session that was
    // not stored. This trims the caller's resolution in memory, and ending the transaction does
    // not bring the entries back.
    if (gia) r.initial_messages.erase(s.device);
    return gia;
  });
  for (const auto& nuova : r.sessions) {
    // With `cambiate` put_session skips the head-only write and stores head and keys together,
    // which a session without a row needs.
    if (auto ok = put_session(store, r.address, nuova.device, nuova.session, static_cast<std::uint64_t>(adesso),
                              ChiaviKem::cambiate);
        !ok) {
      return from_store(ok.error());
    }
  }
  if (r.access_key) {
    if (auto ok = store::peer_access_key_put(store, r.address, *r.access_key, adesso, false, false); !ok) {
      return from_store(ok.error());
    }
  }
  if (r.log_check) {
    auto avanzato = advance_checkpoint(store, r.log_check->base, r.log_check->served);
    if (!avanzato) return std::unexpected(std::move(avanzato).error());
    // An advance that did not happen counts as a failure, so the contact and sessions written
    // above are not kept without their checkpoint.
    if (!*avanzato) return std::unexpected(errore<Codice::key_transparency>(kCheckpointInMoto));
  }
  auto conservato = stored_device_list(store, r.address);
  if (!conservato) return from_store(conservato.error());
  // A newer list kept meanwhile is not replaced by this one. With epoch 8 stored and 7 resolved
  // the stored list stays; with 7 and 7, or a stored list naming another address, the resolved one
  // is written.
  const bool piu_nuovo = *conservato && (*conservato)->address == r.device_list.address &&
                         (*conservato)->epoch > r.device_list.epoch;
  if (!piu_nuovo) {
    if (auto ok = store::put_device_list(store, r.address, as_bytes(protocol::json::to_json(r.device_list))); !ok) {
      return from_store(ok.error());
    }
  }
  return chiave_cambiata;
}

// Separates an attempt worth repeating from a real failure, which travels as the error of the
// expected.
enum class Tentativo { Fatto, CheckpointMosso };

std::expected<Tentativo, ClientError> tenta_nella_transazione(store::Store& store, Engine& engine,
                                                             RisoluzioneDaSalvare& r, bool& chiave_cambiata) {
  if (auto ok = store::detail::transaction_begin_immediate(store); !ok) return from_store(ok.error());
  if (r.log_check) {
    auto letto = stored_checkpoint(store);
    // Compared inside the transaction that also writes, so the checkpoint cannot move between this
    // check and the advance. A failed read takes the same exit and is reported ahead of a failure
    // to end the transaction.
    if (!letto || *letto != r.log_check->base) {
      // Nothing was written: the transaction only ends.
      auto fine = store::detail::transaction_finish(store, true);
      if (!letto) return std::unexpected(std::move(letto).error());
      if (!fine) return from_store(fine.error());
      return Tentativo::CheckpointMosso;
    }
  }
  auto scritto = scrivi(store, r, static_cast<std::int64_t>(engine.orologio->unix_ms()));
  // The flag says whether all steps succeeded. An error from a step is returned before one from
  // the finish, since it is the cause.
  auto fine = store::detail::transaction_finish(store, scritto.has_value());
  if (!scritto) return std::unexpected(std::move(scritto).error());
  if (!fine) return from_store(fine.error());
  // Set only after the transaction has ended well: the caller turns it into an event, which must
  // not speak of a key that was not stored.
  chiave_cambiata = *scritto;
  return Tentativo::Fatto;
}

// Keys are resolved only on the way to a send, whose row and seals wait for the disk before
// anything leaves: under WAL they bring this commit to the disk first. A power cut before them
// loses the resolution together with a message that never left, and the next send resolves again.
std::expected<Tentativo, ClientError> tenta(Engine& engine, RisoluzioneDaSalvare& r, bool& chiave_cambiata) {
  auto store = engine.store.lock();
  return store::without_waiting_for_the_disk(
      *store, [&] { return tenta_nella_transazione(*store, engine, r, chiave_cambiata); }, client_error_from_store);
}

struct ParteNostra {
  protocol::IdentityAddress address;
  protocol::IdentityPublic account;
};

// Our side of every contact's number: our address and our account key.
std::optional<ParteNostra> own_party(Engine& engine) {
  auto nostra = own_identity(engine);
  if (!nostra) return std::nullopt;
  auto account = resolve_own_account_key(engine, **nostra);
  if (!account) return std::nullopt;
  return ParteNostra{(*nostra)->address, std::move(*account)};
}

}  // namespace

boost::asio::awaitable<std::expected<void, ClientError>> commit_resolution(Engine& engine,
                                                                          RisoluzioneDaSalvare& resolution) {
  bool chiave_cambiata = false;
  for (unsigned riprese = 0;; ++riprese) {
    auto esito = tenta(engine, resolution, chiave_cambiata);
    if (!esito) co_return std::unexpected(std::move(esito).error());
    if (*esito == Tentativo::Fatto) break;
    if (riprese == kRipreseMassime) co_return std::unexpected(errore<Codice::key_transparency>(kCheckpointInMoto));
    // `log_check` has a value here, because only an attempt that had one can report a moved
    // checkpoint. The store lock was released when tenta returned, so it is not held across this
    // wait.
    auto base = co_await verify_log_entry(engine, resolution.log_check->base, resolution.log_check->served);
    if (!base) co_return std::unexpected(std::move(base).error());
    resolution.log_check->base = std::move(*base);
  }
  const std::string testo = protocol::address_to_text(resolution.address);
  if (chiave_cambiata) push_event(engine, eventi::SafetyNumberChanged{testo, peer_label(resolution.peer)});
  if (const auto* nome = resolution.peer.as_username(); resolution.save_as_contact && nome) {
    // The contact as this commit stored it.
    auto numero = safety_number_with(engine, resolution.address, resolution.account_key);
    // Our own identity or account key may be unreadable at this point; the parties of the first
    // new session then supply both sides of the number, so the event still carries one.
    if (!numero) {
      const auto& parti = resolution.first_session_parties;
      numero = protocol::group_by_five(
          protocol::safety_number(parti.self_address, parti.self_identity, parti.peer, parti.peer_identity));
    }
    push_event(engine, eventi::ContactAdded{testo, *nome, true, std::move(*numero)});
  }
  co_return std::expected<void, ClientError>{};
}

// None when the contact is unknown, the store does not read, or our own side cannot be worked out.
// The store lock ends with the lambda, before our own identity and key are looked up.
std::optional<std::string> contact_safety_number(Engine& engine, const protocol::IdentityAddress& address) {
  auto contatto = [&] {
    auto store = engine.store.lock();
    return store::get_contact(*store, address);
  }();
  if (!contatto || !*contatto) return std::nullopt;
  return safety_number_with(engine, (*contatto)->address, (*contatto)->identity);
}

// Takes the peer's key as given instead of reading the contact, so the commit can show the number
// for exactly the key it has just stored.
std::optional<std::string> safety_number_with(Engine& engine, const protocol::IdentityAddress& address,
                                              const protocol::IdentityPublic& identity) {
  auto nostra = own_party(engine);
  if (!nostra) return std::nullopt;
  return protocol::group_by_five(protocol::safety_number(nostra->address, nostra->account, address, identity));
}

// Does nothing when our own identity or account key is not available; the number is then worked
// out in full when it is asked for.
void work_out_own_safety_number_half_ahead(Engine& engine) {
  if (auto nostra = own_party(engine)) {
    work_out_safety_number_half_ahead(std::move(nostra->address), std::move(nostra->account));
  }
}

}  // namespace qv::client
