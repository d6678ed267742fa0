#include <algorithm>

#include <fmt/format.h>

#include "lavoro_di_invio.hpp"
#include "qv/client/chiavi/elenchi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio/contenuto_sigillato.hpp"
#include "qv/client/invio/per_dispositivo.hpp"
#include "qv/client/invio/righe.hpp"
#include "qv/client/invio/uscite.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "registro_invio.hpp"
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

Esito<std::optional<ViaSigillata>> sealed_way(LavoroDiInvio& l, const Uuid& device) {
  auto store = l.engine->store.lock();
  ViaSigillata via;
  auto info = store::peer_access_key_info(*store, l.peer);
  if (!info) return std::unexpected(client_error_from_store(info.error()));
  const auto now = static_cast<std::int64_t>(l.engine->orologio->unix_ms());
  via.fresh = *info && (*info)->only_from_message && now - (*info)->at_ms <= kChiaveFrescaMs;
  auto key = store::peer_access_key_get(*store, l.peer);
  if (!key) return std::unexpected(client_error_from_store(key.error()));
  if (!*key) return std::optional<ViaSigillata>{};
  via.access_key = **key;
  auto own_device = store::device_id_get(*store);
  if (!own_device) return std::unexpected(client_error_from_store(own_device.error()));
  via.own_device = *own_device;
  auto list = stored_device_list(*store, l.peer);
  if (!list) return std::unexpected(client_error_from_store(list.error()));
  if (!*list) return std::optional<ViaSigillata>{};
  for (const auto& entry : (*list)->devices) {
    if (entry.id == device && entry.active()) {
      via.device_identity = entry.identity;
      return std::optional<ViaSigillata>(via);
    }
  }
  return std::optional<ViaSigillata>{};
}

// A story to another account goes only the sealed way, to a device its stored list vouches for.
Esito<bool> story_may_go(LavoroDiInvio& l, const Uuid& device) {
  auto store = l.engine->store.lock();
  auto key = store::peer_access_key_get(*store, l.peer);
  if (!key) return std::unexpected(client_error_from_store(key.error()));
  if (!*key) return false;
  auto list = stored_device_list(*store, l.peer);
  if (!list) return std::unexpected(client_error_from_store(list.error()));
  if (!*list) return false;
  return std::ranges::any_of((*list)->devices, [&](const auto& e) { return e.id == device && e.active(); });
}

void fail_device(LavoroDiInvio& l, const Uuid& device, std::string_view reason) {
  l.failures.push_back(fmt::format("dispositivo {}: {}", device.text(), reason));
}

void mark_out(LavoroDiInvio& l) { mark_first_copy_out(*l.engine, l.claimed.claimed, l.claimed.riga, l.first_copy_out); }

bool checks_row(const LavoroDiInvio& l) { return !l.first_copy_out && l.claimed.claimed; }

enum class Esito8 : std::uint8_t { Fatto, Autenticata };

boost::asio::awaitable<Esito<Esito8>> send_sealed_way(LavoroDiInvio& l, const Uuid& device, const ViaSigillata& via,
                                                     const protocol::Envelope& envelope,
                                                     const std::optional<protocol::InitialMessage>& initial) {
  auto sealed = seal_content_for_device({l.own.address, via.own_device, l.own.keys.verifying, l.own.keys.dh_secret},
                                        envelope, initial, via.device_identity);
  if (!sealed) co_return std::unexpected(errore<Codice::protocollo>(sealed.error()));
  std::optional<ClientError> failure;
  if (auto allowed = suspension_guard(*l.engine); !allowed) {
    failure = allowed.error();
  } else {
    Uscita::Sigillata entry{protocol::SealedSendRequest{l.peer, device, to_hex(via.access_key), std::move(*sealed),
                                                        is_urgent(l.body), wakes_recipient(l.body)},
                            l.uid, l.claimed.claimed ? std::optional(l.claimed.riga) : std::nullopt, true,
                            new_idempotency_key()};
    auto direct = deliver_directly(*l.engine, Uscita{entry});
    if (direct && *direct) {
      ++l.not_yet;
      mark_out(l);
      co_return Esito8::Fatto;
    }
    if (!direct) {
      failure = direct.error();
    } else {
      auto sent = co_await send_sealed(*l.engine, std::move(entry));
      if (sent) {
        ++(*sent == EsitoSigillato::Accettato ? l.sealed_now : l.not_yet);
        mark_out(l);
        co_return Esito8::Fatto;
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
    if (auto forgot = store::peer_access_key_delete_non_dedicated(*l.engine->store.lock(), l.peer); !forgot) {
      co_return std::unexpected(client_error_from_store(forgot.error()));
    }
    co_return Esito8::Autenticata;
  }
  if (status == 403 || status == 404) mark_access_key_refused(*l.engine, &l.peer);
  if (status >= 500) mark_out(l);
  fail_device(l, device, error_text(*failure));
  if (!l.first_failure) l.first_failure = *failure;
  co_return Esito8::Fatto;
}

boost::asio::awaitable<void> send_authenticated_way(LavoroDiInvio& l, const Uuid& device,
                                                    const protocol::Envelope& envelope,
                                                    const std::optional<protocol::InitialMessage>& initial) {
  if (is_story_kind(l.body) && !same_account(l.peer, l.own.address)) {
    fail_device(l, device, "una storia non ripiega sul socket");
    co_return;
  }
  ClientFrame::Send send{l.client_id, l.peer, device, initial, envelope, is_urgent(l.body), wakes_recipient(l.body),
                         std::nullopt};
  std::optional<std::int64_t> riga;
  if (l.claimed.claimed) {
    riga = l.claimed.riga;
    (*l.engine->sessione.directory.lock())[l.client_id] = MessaggioDelFrame{l.uid, riga};
  }
  ClientFrame frame{std::move(send)};
  auto delivered = co_await deliver_envelope(*l.engine, std::move(frame), l.uid, riga);
  if (!delivered) {
    fail_device(l, device, error_text(delivered.error()));
    co_return;
  }
  if (*delivered) {
    ++l.to_session;
  } else {
    ++l.not_yet;
    ++l.not_yet_authenticated;
  }
  mark_out(l);
}

std::string archive_text(const protocol::ArchiveRecipient& r) { return r.label + "#" + to_hex(r.public_key); }

}  // namespace

void forget_frame_directory_entry(Engine& engine, const std::string& client_id) {
  engine.sessione.directory.lock()->erase(client_id);
}

boost::asio::awaitable<Esito<FineDelGiro>> deliver_to_devices(LavoroDiInvio& l, std::span<const Uuid> devices) {
  Engine& engine = *l.engine;
  for (const auto& device : devices) {
    if (is_story_kind(l.body) && !same_account(l.peer, l.own.address)) {
      auto may = story_may_go(l, device);
      if (!may) co_return std::unexpected(may.error());
      if (!*may) {
        fail_device(l, device, "una storia senza via sigillata non parte");
        continue;
      }
    }
    if (checks_row(l) && row_deleted_during_send(engine, true, l.claimed.riga)) break;
    const bool with_row = checks_row(l);
    auto envelope = co_await encrypt_for_device(engine, l.peer, device, l.body, l.uid, l.checkpoint);
    if (!envelope) {
      if (with_row && is_no_sending_chain(envelope.error())) {
        forget_frame_directory_entry(engine, l.client_id);
        co_return std::unexpected(errore<Codice::rete>(
            fmt::format("dispositivo {}: la sessione aspetta il primo messaggio della controparte", device.text())));
      }
      fail_device(l, device, error_text(envelope.error()));
      continue;
    }
    if (!*envelope) {
      l.failures.push_back(fmt::format("nessuna sessione con il dispositivo {}", device.text()));
      continue;
    }
    if (checks_row(l) && row_deleted_during_send(engine, true, l.claimed.riga)) break;
    if (l.archive_recipients.empty()) {
      for (const auto& r : (*envelope)->archive_recipients) l.archive_recipients.push_back(archive_text(r));
    }
    std::optional<protocol::InitialMessage> initial;
    if (auto it = l.initial.find(device); it != l.initial.end()) initial = it->second;
    auto via = sealed_way(l, device);
    if (!via) co_return std::unexpected(via.error());
    if (*via) {
      auto sealed = co_await send_sealed_way(l, device, **via, **envelope, initial);
      if (!sealed) co_return std::unexpected(sealed.error());
      if (*sealed == Esito8::Fatto) continue;
    }
    co_await send_authenticated_way(l, device, **envelope, initial);
    continue;
  }
  if (checks_row(l) && row_deleted_during_send(engine, true, l.claimed.riga)) {
    mark_out(l);
    (void)store::set_message_state_unless(*engine.store.lock(), l.claimed.riga, store::kNonInviato);
    forget_frame_directory_entry(engine, l.client_id);
    co_return FineDelGiro::RigaEliminata;
  }
  co_return FineDelGiro::Finito;
}

}  // namespace qv::client
