#include "sessione/uscita.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sessione/stato_dell_area.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/json/text_reader.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/trasporto/api/messaggi.hpp"

namespace qv::client {

namespace {

using protocol::ClientFrame;
using protocol::Uscita;

constexpr std::uint32_t kTentativiDiUscita = 5;
constexpr std::string_view kEsitoIncerto = "esito incerto (";

// A socket entry of the older form: only the frame was stored.
std::optional<Uscita> read_entry(std::string_view text) {
  if (auto entry = protocol::parse_uscita(text)) return std::move(*entry);
  if (auto frame = protocol::parse_client_frame(text)) return Uscita{Uscita::Socket{std::move(*frame), {}, {}}};
  return std::nullopt;
}

std::uint32_t outbox_attempts(Engine& engine, std::int64_t id) {
  auto n = store::outbox_tentativi_get(*engine.store.lock(), id);
  return n ? *n : 0;
}

void outbox_count_attempt(Engine& engine, std::int64_t id) { (void)store::outbox_tentativi_bump(*engine.store.lock(), id); }

bool delete_entry(Engine& engine, std::int64_t id) { return store::outbox_delete(*engine.store.lock(), id).has_value(); }

void give_up(Engine& engine, std::int64_t id, const std::optional<std::string>& uid, std::string reason) {
  {
    auto store = engine.store.lock();
    if (uid) mark_entry_message_unsent(*store, *uid);
  }
  push_event(engine, error_event(errore<Codice::coda_non_consegnata>(std::move(reason))));
  (void)delete_entry(engine, id);
}

// A failed listing counts as an empty outbox.
std::vector<store::OutboxEntry> entries_to_flush(Engine& engine) {
  auto listed = store::outbox_list(*engine.store.lock());
  if (!listed) return {};
  return std::move(*listed);
}

// A failed read counts as gone: the next session's run finds the entry if it is there.
bool still_queued(Engine& engine, std::int64_t id) {
  auto found = store::outbox_contains(*engine.store.lock(), id);
  return found && *found;
}

// Whether the entry still waits for its answer on the socket: once answered, it left the outbox
// with the answer.
bool awaits_answer(Engine& engine, std::int64_t id) {
  const auto in_volo = stato_di(engine.sessione).in_volo.lock();
  return std::ranges::any_of(*in_volo, [id](const auto& invii) {
    return std::ranges::any_of(invii.second, [id](const InvioInVolo& invio) { return invio.outbox_id == id; });
  });
}

// A send that never reached the socket waits for no answer.
void forget_in_flight_send(Engine& engine, const std::string& client_id, std::int64_t id) {
  auto in_volo = stato_di(engine.sessione).in_volo.lock();
  const auto it = in_volo->find(client_id);
  if (it == in_volo->end()) return;
  std::erase_if(it->second, [id](const InvioInVolo& invio) { return invio.outbox_id == id; });
  if (it->second.empty()) in_volo->erase(it);
}

enum class Passo { Avanti, Fine };

struct Corsa {
  EsitoDelFlush esito;
  unsigned incerti = 0;
};

// With `sospesi`, the entry has no attempt yet and its attempt is counted there, later.
boost::asio::awaitable<Passo> send_socket_entry(Engine& engine, trasporto::Presa& presa, std::int64_t id,
                                                Uscita::Socket& entry, Corsa& corsa,
                                                TentativiInSospeso* sospesi = nullptr) {
  const std::string testo = protocol::client_frame_to_json(entry.frame);
  if (const auto n = sospesi ? 0 : outbox_attempts(engine, id); n >= kTentativiDiUscita) {
    give_up(engine, id, entry.uid, fmt::format("il server non ha mai confermato la consegna, dopo {} tentativi", n));
    corsa.incerti = 0;
    co_return Passo::Avanti;
  }
  const auto* send = std::get_if<ClientFrame::Send>(&entry.frame.value);
  // Noted before it is written, in one step with the look at the streams: a stream that looks
  // later leaves it to the service, one that took it first keeps it.
  if (send && !record_unless_in_flight_direct(engine, id, [&] {
        stato_di(engine.sessione).in_volo.lock()->operator[](send->client_id).push_back(
            {entry.riga, entry.uid, id, engine.orologio->unix_ms()});
      })) {
    co_return Passo::Avanti;
  }
  if (auto scritto = co_await presa.scrivi(testo); !scritto) {
    if (send) forget_in_flight_send(engine, send->client_id, id);
    corsa.esito.socket_refused = true;
    co_return Passo::Fine;
  }
  if (send) {
    if (sospesi) {
      sospesi->aggiungi(id);
    } else {
      outbox_count_attempt(engine, id);
    }
    ++corsa.esito.sent;
  } else if (delete_entry(engine, id)) {
    ++corsa.esito.sent;
  }
  corsa.incerti = 0;
  co_return Passo::Avanti;
}

// The row held from the streams and the other posts for as long as its post runs; let go once
// it has left the outbox or stays there.
class PostTenuto {
 public:
  PostTenuto(Engine& engine, std::int64_t id) : engine_(engine), id_(id) {}
  PostTenuto(const PostTenuto&) = delete;
  PostTenuto& operator=(const PostTenuto&) = delete;
  ~PostTenuto() { release_sealed_post(engine_, id_); }

 private:
  Engine& engine_;
  std::int64_t id_;
};

boost::asio::awaitable<Passo> send_sealed_entry(Engine& engine, std::int64_t id, Uscita::Sigillata& entry,
                                                Corsa& corsa) {
  // A device that may not sign in the account's name keeps its sealed entries for later.
  if (!check_may_sign(engine)) co_return Passo::Fine;
  if (!take_sealed_post(engine, id)) co_return Passo::Avanti;
  const PostTenuto tenuto(engine, id);
  std::string chiave = new_idempotency_key();
  if (entry.idempotenza) chiave = *entry.idempotenza;
  auto posted = co_await trasporto::post_sealed(*engine.net, entry.richiesta, chiave);
  if (posted) {
    if (delete_entry(engine, id)) ++corsa.esito.sent;
    corsa.incerti = 0;
    co_return Passo::Avanti;
  }
  const auto& e = posted.error();
  using K = trasporto::ErroreApi::Kind;
  if (e.kind == K::Server) {
    if (e.status == 429 || (e.status >= 502 && e.status <= 504)) co_return Passo::Fine;
    give_up(engine, id, entry.uid, fmt::format("il server ha rifiutato ({}): {}", e.status, e.testo));
    corsa.incerti = 0;
    co_return Passo::Avanti;
  }
  if (e.kind == K::Rete && e.testo.starts_with(kEsitoIncerto)) {
    outbox_count_attempt(engine, id);
    if (const auto n = outbox_attempts(engine, id); n >= kTentativiDiUscita) {
      give_up(engine, id, entry.uid,
              fmt::format("il server non ha mai confermato la consegna, dopo {} risposte incerte ({})", n,
                          error_text(client_error_from_api(e))));
      corsa.incerti = 0;
      co_return Passo::Avanti;
    }
    co_return ++corsa.incerti > 1 ? Passo::Fine : Passo::Avanti;
  }
  co_return Passo::Fine;
}

// The entry read back with its idempotency key, written back when it had none; an unreadable
// one is given up.
std::optional<Uscita> keyed_entry(Engine& engine, const store::OutboxEntry& row, Corsa& corsa) {
  auto entry = read_entry(row.payload);
  if (!entry) {
    give_up(engine, row.id, std::nullopt, "una voce in coda non e piu interpretabile");
    corsa.incerti = 0;
    return std::nullopt;
  }
  if (ensure_idempotency_key(*entry)) {
    const std::string testo = protocol::serialize_uscita(*entry);
    (void)store::outbox_update(*engine.store.lock(), row.id, as_bytes(testo));
  }
  return entry;
}

}  // namespace

bool is_sealed_entry(std::string_view text) {
  protocol::json::TextReader reader(text);
  auto value = reader.read_any(protocol::json::ValueForm::Parsed);
  if (!value) return false;
  if (const auto* object = value->get_if<protocol::json::Value::Object>()) {
    for (const auto& m : *object) {
      if (m.key != "via") continue;
      const auto* via = m.value.get_if<std::string>();
      return via && *via == "sigillata";
    }
    return false;
  }
  const auto* array = value->get_if<protocol::json::Value::Array>();
  const auto* via = array && !array->empty() ? array->front().get_if<std::string>() : nullptr;
  return via && *via == "sigillata";
}

boost::asio::awaitable<EsitoDelFlush> flush_outbox(Engine& engine, trasporto::Presa& presa) {
  const auto entries = entries_to_flush(engine);
  stato_di(engine.sessione).in_volo.lock()->clear();

  Corsa corsa;
  for (const auto& row : entries) {
    // This run sends what a direct channel handed back: the session need not send it again.
    (void)take_handed_back(engine, row.id);
    corsa.esito.mark = std::max(corsa.esito.mark, row.id);
    if (is_in_flight_direct(engine, row.id) || is_sealed_post_running(engine, row.id)) continue;

    auto entry = keyed_entry(engine, row, corsa);
    if (!entry) continue;
    Passo passo = Passo::Avanti;
    if (auto* socket = std::get_if<Uscita::Socket>(&entry->value)) {
      passo = co_await send_socket_entry(engine, presa, row.id, *socket, corsa);
    } else {
      passo = co_await send_sealed_entry(engine, row.id, std::get<Uscita::Sigillata>(entry->value), corsa);
    }
    if (passo == Passo::Fine) break;
  }
  co_return corsa.esito;
}

void TentativiInSospeso::conta(Engine& engine, bool attendi) {
  if (ids_.empty()) return;
  // Under the store, which an answer holds while its entry leaves: an entry answered already has
  // no attempt left to count, and counting it would be a write transaction that writes nothing.
  const auto tutti = [this, &engine](store::Store& store) {
    for (const auto id : std::exchange(ids_, {})) {
      if (awaits_answer(engine, id)) (void)store::outbox_tentativi_bump(store, id);
    }
  };
  if (attendi) {
    tutti(*engine.store.lock());
    return;
  }
  (void)engine.store.if_free(tutti);
}

boost::asio::awaitable<bool> send_queued_entry(Engine& engine, trasporto::Presa& presa, VoceInUscita& voce,
                                               std::int64_t mark, TentativiInSospeso& sospesi) {
  const bool handed_back = take_handed_back(engine, voce.id);
  if ((voce.id <= mark && !handed_back) || is_in_flight_direct(engine, voce.id)) co_return true;
  // Just queued, the frame need not wait for the store, which the send may hold for its next step.
  if (!voce.appena_in_coda && !still_queued(engine, voce.id)) co_return true;
  Corsa corsa;
  const Passo passo =
      co_await send_socket_entry(engine, presa, voce.id, voce.entry, corsa, voce.appena_in_coda ? &sospesi : nullptr);
  co_return passo == Passo::Avanti;
}

boost::asio::awaitable<std::uint64_t> retry_sealed_entries(Engine& engine) {
  Corsa corsa;
  for (const auto& row : entries_to_flush(engine)) {
    if (is_in_flight_direct(engine, row.id) || is_sealed_post_running(engine, row.id) || !is_sealed_entry(row.payload)) {
      continue;
    }
    auto entry = keyed_entry(engine, row, corsa);
    auto* sealed = entry ? std::get_if<Uscita::Sigillata>(&entry->value) : nullptr;
    if (!sealed) continue;
    if (co_await send_sealed_entry(engine, row.id, *sealed, corsa) == Passo::Fine) break;
  }
  co_return corsa.esito.sent;
}

void settle_in_flight_send(Engine& engine, const std::string& client_id, bool accepted,
                           const std::optional<MessaggioDelFrame>& messaggio) {
  // The store is held from before the note goes until its entry has left the outbox: a stream
  // that finds the note gone finds the entry gone too, and carries no second copy.
  auto store = engine.store.lock();
  std::optional<InvioInVolo> record;
  {
    auto in_volo = stato_di(engine.sessione).in_volo.lock();
    if (auto it = in_volo->find(client_id); it != in_volo->end()) {
      record = std::move(it->second.front());
      it->second.pop_front();
      if (it->second.empty()) in_volo->erase(it);
    }
  }
  const auto answer = [&](store::Store& s) -> store::Result<void> {
    // The row's state is told as well as it can be; the entry goes whatever became of it.
    if (messaggio && messaggio->riga) {
      (void)store::set_message_state_unless(s, *messaggio->riga, accepted ? store::kConsegnato : store::kNonInviato);
    } else if (accepted && !messaggio && record && record->riga) {
      // A copy sent again after a restart may be answered after the peer has already read it. A
      // row marked as not yet out goes again to every device: one copy taken says nothing of it.
      auto row = store::get_message(s, *record->riga);
      const bool waiting = row && *row && ((*row)->state == store::kInCoda || (*row)->state == store::kInInvio ||
                                           (*row)->state == store::kInviato);
      const auto again = store::senza_frame_has(s, 0, *record->riga);
      if (waiting && again && !*again) (void)store::set_message_state_unless(s, *record->riga, store::kConsegnato);
    }
    if (!record) return {};
    QV_TRY_VOID(store::outbox_delete(s, record->outbox_id));
    if (!accepted && record->uid) mark_entry_message_unsent(s, *record->uid);
    QV_TRY(auto left, store::outbox_count(s));
    if (left == 0) QV_TRY_VOID(store::settle_queued_rows(s));
    return {};
  };
  // An acceptance lost to a power cut leaves its entry queued: sent again under the same
  // idempotency key, it is answered as before and delivered no second time, so its commit need
  // not wait for the disk. A refusal tells the user the message failed, and stays.
  (void)(accepted ? store::in_write_transaction_unsynced(*store, answer) : store::in_write_transaction(*store, answer));
}

bool queue_frame_in_outbox(Engine& engine, const ClientFrame& frame) {
  const auto* send = std::get_if<ClientFrame::Send>(&frame.value);
  if (!send) return false;
  std::optional<MessaggioDelFrame> messaggio;
  {
    auto directory = engine.linea.directory.lock();
    if (auto it = directory->find(send->client_id); it != directory->end()) messaggio = it->second;
  }
  auto store = engine.store.lock();
  if (messaggio && messaggio->riga) (void)store::requeue_sent_message(*store, *messaggio->riga);
  auto listed = store::outbox_list(*store);
  for (const auto& row : listed ? *listed : std::vector<store::OutboxEntry>{}) {
    auto entry = read_entry(row.payload);
    const auto* socket = entry ? std::get_if<Uscita::Socket>(&entry->value) : nullptr;
    const auto* queued = socket ? std::get_if<ClientFrame::Send>(&socket->frame.value) : nullptr;
    if (queued && queued->client_id == send->client_id && queued->to_device == send->to_device) return true;
  }
  Uscita::Socket entry{frame, {}, {}};
  if (messaggio) {
    entry.uid = messaggio->uid;
    entry.riga = messaggio->riga;
  }
  const std::string testo = protocol::serialize_uscita(Uscita{std::move(entry)});
  return store::outbox_insert(*store, as_bytes(testo),
                              static_cast<std::int64_t>(engine.orologio->unix_ms()))
      .has_value();
}

void settle_queued_rows(Engine& engine) {
  auto store = engine.store.lock();
  auto count = store::outbox_count(*store);
  if (count && *count == 0) (void)store::settle_queued_rows(*store);
}

void mark_entry_message_unsent(store::Store& store, const std::string& uid) { (void)store::mark_pending_unsent(store, uid); }

}  // namespace qv::client
