#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "lavoro_di_invio.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "invio/contenuto_sigillato.hpp"
#include "invio/per_dispositivo.hpp"
#include "invio/righe.hpp"
#include "invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using protocol::ClientFrame;
using protocol::Uscita;

constexpr std::int64_t kChiaveFrescaMs = 604'800'000;

// The sealed way needs the peer's access key and the device's identity from its stored list.
struct ViaSigillata {
  Key32 access_key{};
  protocol::IdentityPublic device_identity;
  Uuid own_device;
  bool fresh = false;
};

const protocol::DeviceEntry* stored_active_entry(const LavoroDiInvio& l, const Uuid& device) {
  if (!l.via.access_key || !l.via.stored) return nullptr;
  for (const auto& entry : l.via.stored->devices) {
    if (entry.id == device && entry.active()) return &entry;
  }
  return nullptr;
}

std::optional<ViaSigillata> sealed_way(const LavoroDiInvio& l, const Uuid& device) {
  const auto* entry = stored_active_entry(l, device);
  if (!entry) return std::nullopt;
  return ViaSigillata{*l.via.access_key, entry->identity, l.via.own_device, l.via.fresh};
}

void fail_device(LavoroDiInvio& l, const Uuid& device, std::string_view reason) {
  l.failures.push_back(fmt::format("dispositivo {}: {}", device.text(), reason));
}

void mark_out(LavoroDiInvio& l) {
  if (l.first_copy_out) return;
  l.first_copy_out = true;
  l.first_copy_mark_due = l.claimed.claimed;
}

bool checks_row(const LavoroDiInvio& l) { return !l.first_copy_out && l.claimed.claimed; }

// Done, or the device is to be tried the authenticated way.
enum class EsitoDellaViaSigillata : std::uint8_t { Fatto, Autenticata };

// The sealed entry for one device, with its outbox row once kept.
struct SigillataTenuta {
  std::int64_t riga = 0;
  Uscita::Sigillata entry;
};

// The outbox entry of the sealed way for one device.
Result<Uscita> sealed_entry(LavoroDiInvio& l, const Uuid& device, const ViaSigillata& via,
                            const protocol::Envelope& envelope, const std::optional<protocol::InitialMessage>& initial) {
  if (!l.own_public) l.own_public = protocol::identity_public_keys(l.own->keys);
  auto sealed = seal_content_for_device({l.own->address, via.own_device, *l.own_public}, envelope, initial,
                                        via.device_identity);
  if (!sealed) return std::unexpected(errore<Codice::protocollo>(sealed.error()));
  return Uscita{Uscita::Sigillata{protocol::SealedSendRequest{l.peer, device, to_hex(via.access_key), std::move(*sealed),
                                                              l.genere.urgente, l.genere.sveglia},
                                  l.uid, l.claimed.claimed ? std::optional(l.claimed.riga) : std::nullopt, true,
                                  new_idempotency_key()}};
}

// A refused entry leaves the outbox here, except before the fallback, which drops it once the
// authenticated way has its own.
boost::asio::awaitable<Result<EsitoDellaViaSigillata>> send_sealed_way(LavoroDiInvio& l, const Uuid& device,
                                                                       const ViaSigillata& via, SigillataTenuta kept) {
  std::optional<ClientError> failure;
  if (auto allowed = suspension_guard(*l.engine); !allowed) {
    failure = allowed.error();
  } else {
    // The kept row itself is held: one row for the envelope, so that no stream carries a second
    // copy and no stop leaves one for the service.
    auto direct = deliver_directly(*l.engine, Uscita{kept.entry}, kept.riga);
    if (direct && *direct) {
      // The channel holds the row from here.
      release_sealed_post(*l.engine, kept.riga);
      ++l.not_yet;
      mark_out(l);
      co_return EsitoDellaViaSigillata::Fatto;
    }
    if (!direct) {
      failure = direct.error();
    } else {
      auto sent = co_await send_kept_sealed(*l.engine, kept.riga, std::move(kept.entry));
      if (sent) {
        if (*sent == EsitoSigillato::Accettato) {
          ++l.sealed_now;
          l.taken_entries.push_back(kept.riga);
        } else {
          ++l.not_yet;
        }
        mark_out(l);
        co_return EsitoDellaViaSigillata::Fatto;
      }
      failure = sent.error();
    }
  }
  const auto status = http_status(*failure);
  if (status == 403 && via.fresh) {
    mark_access_key_refused(*l.engine, &l.peer);
    invio::annota(esecuzione::Livello::Avviso,
                  "chiave d'accesso della controparte rifiutata: si consegna per la via autenticata",
                  {{"dispositivo", device.text()}});
    auto store = l.engine->store.lock();
    if (auto forgot = store::peer_access_key_delete_non_dedicated(*store, l.peer); !forgot) {
      co_return std::unexpected(client_error_from_store(forgot.error()));
    }
    // A dedicated key stays: the devices after this one read what is left.
    QV_CO_TRY_VOID(read_sealed_way(l, *store));
    co_return EsitoDellaViaSigillata::Autenticata;
  }
  drop_kept_entry(*l.engine, kept.riga);
  if (status == 403 || status == 404) mark_access_key_refused(*l.engine, &l.peer);
  if (status >= 500) mark_out(l);
  fail_device(l, device, error_text(*failure));
  if (!l.first_failure) l.first_failure = *failure;
  co_return EsitoDellaViaSigillata::Fatto;
}

std::optional<std::int64_t> claimed_row(const LavoroDiInvio& l) {
  return l.claimed.claimed ? std::optional(l.claimed.riga) : std::nullopt;
}

protocol::Uscita socket_entry(const LavoroDiInvio& l, const Uuid& device, const protocol::Envelope& envelope,
                              const std::optional<protocol::InitialMessage>& initial) {
  ClientFrame::Send send{l.client_id, l.peer, device, initial, envelope, l.genere.urgente, l.genere.sveglia, std::nullopt};
  return Uscita{Uscita::Socket{ClientFrame{std::move(send)}, l.uid, claimed_row(l)}};
}

// Set before the frame can be answered: the answer finds its row through the directory.
void remember_frame_row(LavoroDiInvio& l) {
  if (l.claimed.claimed) (*l.engine->linea.directory.lock())[l.client_id] = MessaggioDelFrame{l.uid, l.claimed.riga};
}

void count_authenticated(LavoroDiInvio& l, bool to_session) {
  if (to_session) {
    ++l.to_session;
  } else {
    ++l.not_yet;
    ++l.not_yet_authenticated;
  }
  mark_out(l);
}

// The frame the seal already put in the outbox goes to the live session.
void send_queued_authenticated(LavoroDiInvio& l, VoceInUscita queued) {
  count_authenticated(l, hand_queued_frame(*l.engine, std::move(queued)));
}

// After a refused sealed post: the envelope, sealed already, goes into the outbox on its own.
boost::asio::awaitable<void> send_authenticated_way(LavoroDiInvio& l, const Uuid& device,
                                                    const protocol::Envelope& envelope,
                                                    const std::optional<protocol::InitialMessage>& initial) {
  if (l.genere.storia && !same_account(l.peer, l.own->address)) {
    fail_device(l, device, "una storia non ripiega sul socket");
    co_return;
  }
  auto entry = socket_entry(l, device, envelope, initial);
  auto& socket = std::get<Uscita::Socket>(entry.value);
  // Named, not temporaries: g++ 12 destroys a co_await's temporaries twice.
  std::optional<std::string> uid = l.uid;
  const auto riga = claimed_row(l);
  auto delivered = co_await deliver_envelope(*l.engine, std::move(socket.frame), std::move(uid), riga);
  if (!delivered) {
    fail_device(l, device, error_text(delivered.error()));
    co_return;
  }
  count_authenticated(l, *delivered);
}

std::string archive_text(const protocol::ArchiveRecipient& r) { return r.label + "#" + to_hex(r.public_key); }

// One device's share of the send: the way it goes and what its seal put in the outbox.
struct ParteDelDispositivo {
  Uuid device;
  std::optional<protocol::InitialMessage> initial;
  std::optional<ViaSigillata> via;
  // The authenticated way: the frame queued.
  std::optional<VoceInUscita> queued{};
  // The sealed way: the entry kept, held from the flushes.
  std::optional<SigillataTenuta> kept{};
  // The sealed entry could not be made: the send stops there.
  std::optional<ClientError> seal_failure{};
};

// Inside the device's seal: its envelope's outbox entry. The sealed entry is kept with the seal:
// the envelope that moved the session on never lives only in memory, whatever stops its post.
Result<void> keep_entry_in(LavoroDiInvio& l, ParteDelDispositivo& part, store::Store& store,
                           const protocol::Envelope& envelope) {
  const auto now_ms = static_cast<std::int64_t>(l.engine->orologio->unix_ms());
  if (part.via) {
    auto entry = sealed_entry(l, part.device, *part.via, envelope, part.initial);
    if (!entry) {
      part.seal_failure = entry.error();
      return std::unexpected(entry.error());
    }
    QV_TRY(auto riga, queue_outbox_entry_in(store, now_ms, *entry));
    hold_sealed_post(*l.engine, riga);
    part.kept = SigillataTenuta{riga, std::get<Uscita::Sigillata>(std::move(entry->value))};
    return {};
  }
  auto entry = socket_entry(l, part.device, envelope, part.initial);
  QV_TRY(auto riga, queue_outbox_entry_in(store, now_ms, entry));
  part.queued = VoceInUscita{riga, std::get<Uscita::Socket>(std::move(entry.value)), true};
  return {};
}

// The row was deleted while the send ran: it stays unsent.
FineDelGiro row_deleted(LavoroDiInvio& l) {
  mark_out(l);
  (void)store::set_message_state_unless(*l.engine->store.lock(), l.claimed.riga, store::kNonInviato);
  forget_frame_directory_entry(*l.engine, l.client_id);
  return FineDelGiro::RigaEliminata;
}

// The kept entries whose posts will not run now are left to the flushes.
void let_go_of_kept(Engine& engine, std::span<ParteDelDispositivo> parts) {
  for (auto& part : parts) {
    if (part.kept) release_sealed_post(engine, part.kept->riga);
    part.kept.reset();
  }
}

// A refusal earlier in this send took the key the kept entry was sealed for: the entry is made
// again for the way there is now, in place of the old one. A story has no other way. False when
// the device has failed.
bool remake_kept(LavoroDiInvio& l, ParteDelDispositivo& part, const protocol::Envelope& envelope) {
  Engine& engine = *l.engine;
  const std::int64_t old = part.kept->riga;
  part.kept.reset();
  part.via = sealed_way(l, part.device);
  if (!part.via && l.genere.storia && !same_account(l.peer, l.own->address)) {
    drop_kept_entry(engine, old);
    fail_device(l, part.device, "una storia non ripiega sul socket");
    return false;
  }
  if (!part.via) remember_frame_row(l);
  Result<void> made;
  {
    auto store = engine.store.lock();
    if (auto begun = store::detail::transaction_begin_immediate(*store); !begun) {
      made = std::unexpected(client_error_from_store(begun.error()));
    } else {
      made = keep_entry_in(l, part, *store, envelope);
      if (made) {
        if (auto gone = store::outbox_delete(*store, old); !gone) made = std::unexpected(client_error_from_store(gone.error()));
      }
      auto finished = store::detail::transaction_finish(*store, made.has_value());
      if (made && !finished) made = std::unexpected(client_error_from_store(finished.error()));
    }
  }
  release_sealed_post(engine, old);
  if (!made) {
    let_go_of_kept(engine, std::span(&part, 1));
    fail_device(l, part.device, error_text(made.error()));
    return false;
  }
  return true;
}

// The device's envelope, sealed and kept, on its way.
boost::asio::awaitable<Result<void>> send_part(LavoroDiInvio& l, ParteDelDispositivo& part,
                                               const protocol::Envelope& envelope) {
  if (part.kept) {
    const auto now = sealed_way(l, part.device);
    if (!now || now->access_key != part.via->access_key) {
      if (!remake_kept(l, part, envelope)) co_return Result<void>{};
    }
  }
  if (!part.via) {
    send_queued_authenticated(l, std::move(*part.queued));
    co_return Result<void>{};
  }
  const std::int64_t kept_row = part.kept->riga;
  QV_CO_TRY(auto sealed, co_await send_sealed_way(l, part.device, *part.via, std::move(*part.kept)));
  part.kept.reset();
  if (sealed == EsitoDellaViaSigillata::Fatto) co_return Result<void>{};
  remember_frame_row(l);
  co_await send_authenticated_way(l, part.device, envelope, part.initial);
  drop_kept_entry(*l.engine, kept_row);
  co_return Result<void>{};
}

}  // namespace

void forget_frame_directory_entry(Engine& engine, const std::string& client_id) {
  engine.linea.directory.lock()->erase(client_id);
}

bool drop_first_copy_mark_in(const LavoroDiInvio& l, store::Store& store) {
  return l.first_copy_mark_due && store::senza_frame_remove(store, 0, l.claimed.riga).has_value();
}

void drop_first_copy_mark(LavoroDiInvio& l) {
  if (!l.first_copy_mark_due) return;
  bool already = false;
  mark_first_copy_out(*l.engine, true, l.claimed.riga, already);
  l.first_copy_mark_due = false;
}

void drop_taken_entries_in(const LavoroDiInvio& l, store::Store& store) {
  for (const auto riga : l.taken_entries) (void)store::outbox_delete(store, riga);
}

void let_go_of_taken_entries(LavoroDiInvio& l) {
  for (const auto riga : std::exchange(l.taken_entries, {})) release_sealed_post(*l.engine, riga);
}

void drop_taken_entries(LavoroDiInvio& l) {
  for (const auto riga : std::exchange(l.taken_entries, {})) drop_kept_entry(*l.engine, riga);
}

std::expected<void, ClientError> read_sealed_way(LavoroDiInvio& l, store::Store& store) {
  l.via = {};
  auto key = store::peer_access_key_with_info(store, l.peer);
  if (!key) return std::unexpected(client_error_from_store(key.error()));
  if (!*key) return {};
  const auto now = static_cast<std::int64_t>(l.engine->orologio->unix_ms());
  l.via.fresh = (*key)->info.only_from_message && now - (*key)->info.at_ms <= kChiaveFrescaMs;
  auto own_device = store::device_id_get(store);
  if (!own_device) return std::unexpected(client_error_from_store(own_device.error()));
  l.via.access_key = (*key)->key;
  l.via.own_device = *own_device;
  if (l.accepted_list) {
    l.via.stored = l.accepted_list;
    return {};
  }
  auto list = stored_device_list(store, l.peer);
  if (!list) return std::unexpected(client_error_from_store(list.error()));
  l.via.stored = std::move(*list);
  return {};
}

boost::asio::awaitable<Result<FineDelGiro>> deliver_to_devices(LavoroDiInvio& l, std::span<const Uuid> devices) {
  Engine& engine = *l.engine;
  std::vector<ParteDelDispositivo> parts;
  std::vector<Uuid> to_seal;
  for (const auto& device : devices) {
    // A story to another account goes only the sealed way, to a device its stored list vouches for.
    if (l.genere.storia && !same_account(l.peer, l.own->address) && !stored_active_entry(l, device)) {
      fail_device(l, device, "una storia senza via sigillata non parte");
      continue;
    }
    auto& part = parts.emplace_back(ParteDelDispositivo{device, {}, sealed_way(l, device)});
    if (auto it = l.initial.find(device); it != l.initial.end()) part.initial = it->second;
    to_seal.push_back(device);
  }
  const bool with_row = checks_row(l);
  if (with_row && row_deleted_during_send(engine, true, l.claimed.riga)) co_return row_deleted(l);
  if (parts.empty()) co_return FineDelGiro::Finito;
  if (std::ranges::any_of(parts, [](const ParteDelDispositivo& p) { return !p.via; })) remember_frame_row(l);
  // In the seals' one transaction: the row looked at again, and each envelope's outbox entry
  // kept with its seal, so that a session moved on always has its envelope kept.
  AccantoAiSigilli accanto;
  if (with_row) {
    accanto.prima = [&](store::Store& store) -> Result<bool> {
      auto row = store::get_message(store, l.claimed.riga);
      return !(row && (!*row || (*row)->message.deleted));
    };
  }
  accanto.ferma = [&](std::size_t i, const ClientError& e) {
    return parts[i].seal_failure || (with_row && is_no_sending_chain(e));
  };
  accanto.insieme = [&](std::size_t i, store::Store& store, const protocol::Envelope& envelope) {
    return keep_entry_in(l, parts[i], store, envelope);
  };
  // The copies to our own devices wait for the disk with the message's seals.
  auto copie = l.copie ? copies_to_seal_beside(engine, *l.copie) : nullptr;
  auto sealed = co_await encrypt_for_devices(engine, l.peer, std::move(to_seal), l.body, l.uid, l.checkpoint,
                                             std::move(accanto), &l.lato, copie ? &copie->sigilli : nullptr);
  if (copie) l.copie_sigillate = keep_copies_sealed_beside(*l.copie, *copie);
  if (sealed.fermati_prima) co_return row_deleted(l);
  // The devices after a seal that stopped the others were not sealed.
  for (std::size_t i = 0; i < sealed.per_dispositivo.size(); ++i) {
    auto& part = parts[i];
    auto& envelope = sealed.per_dispositivo[i];
    if (!envelope) {
      let_go_of_kept(engine, std::span(&part, 1));
      if (part.seal_failure) co_return std::unexpected(*part.seal_failure);
      if (with_row && is_no_sending_chain(envelope.error())) {
        forget_frame_directory_entry(engine, l.client_id);
        co_return std::unexpected(errore<Codice::rete>(
            fmt::format("dispositivo {}: la sessione aspetta il primo messaggio della controparte", part.device.text())));
      }
      fail_device(l, part.device, error_text(envelope.error()));
      continue;
    }
    if (!*envelope) {
      l.failures.push_back(fmt::format("nessuna sessione con il dispositivo {}", part.device.text()));
      continue;
    }
    if (l.archive_recipients.empty()) {
      for (const auto& r : (*envelope)->archive_recipients) l.archive_recipients.push_back(archive_text(r));
    }
    auto sent = co_await send_part(l, part, **envelope);
    if (!sent) {
      let_go_of_kept(engine, std::span(parts).subspan(i));
      co_return std::unexpected(std::move(sent).error());
    }
  }
  if (checks_row(l) && row_deleted_during_send(engine, true, l.claimed.riga)) co_return row_deleted(l);
  co_return FineDelGiro::Finito;
}

}  // namespace qv::client
