#include "ricezione/apertura.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "ricezione/impronta.hpp"
#include "ricezione/mittente.hpp"
#include "ricezione/non_aperte.hpp"
#include "ricezione/nuova_sessione.hpp"
#include "ricezione/risposta.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/base/versione.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "sessioni.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using PK = protocol::ProtocolError::Kind;

constexpr std::uint64_t kTrentaGiorniMs = 2'592'000'000;

// An initial message on a message past the first, from someone whose conversation was cleared
// here lately and whose prekeys are gone, cannot open anything: the stored road decides.
void drop_stale_initial(Engine& engine, OpenRequest& request, std::uint64_t now) {
  if (!request.initial || request.envelope.payload.header.number == 0) return;
  auto store = engine.store.lock();
  auto devices = store::session_device_ids(*store, request.sender);
  if (!devices || !devices->empty()) return;
  auto cleared = store::conversazione_azzerata_at(*store, request.sender);
  if (!cleared || !*cleared) return;
  if (**cleared > now || now - **cleared > kTrentaGiorniMs) return;
  if (!initial_prekeys_present(*store, *request.initial)) request.initial.reset();
}

bool opens_with(const protocol::OneToOneSession& session, const protocol::Envelope& envelope) {
  if (protocol::ratchet_has_key_for(session.ratchet, envelope.payload.header)) return true;
  if (session.perdente) {
    if (auto losing = protocol::session_from_stored(*session.perdente); losing) {
      if (protocol::ratchet_has_key_for(losing->ratchet, envelope.payload.header)) return true;
      if (ricezione::trial_open(*losing, envelope)) return true;
    }
  }
  return ricezione::trial_open(session, envelope).has_value();
}

// Our identity and the clock's offset as the last delivery read them.
struct LettiPrima {
  std::shared_ptr<const store::Identity> own;
  std::int64_t clock_offset = 0;
};

struct Scelta {
  bool needs_new_session = false;
  bool replaced = false;
  // Carried to the write step, which reads the session again only if the store changed.
  SessioneGiaLetta letta;
  std::optional<LettiPrima> letti_prima;
};

// The last delivery's session and contact when nothing was written since and the same device
// sends again, else the stored ones. The kept copy is taken out either way: a delivery that
// fails or rolls back leaves none behind. What is to be done with the session is for the caller.
// The session is built where it stays until the write step: a session moved is every key copied
// and wiped, and each delivery carries one.
std::expected<Scelta, ClientError> read_or_take_live(Engine& engine, const OpenRequest& request) {
  auto viva = std::exchange(*stato_di(engine.ricezione).sessione_viva.lock(), std::nullopt);
  auto store = engine.store.lock();
  // The intake's version serves as well as one read now: what is taken here is labelled with it,
  // and any commit since the intake leaves the delivery's transaction another version, so that
  // the transaction reads again.
  auto versione = request.non_vista_a ? store::Result<store::VersioneDelMagazzino>(*request.non_vista_a)
                                      : store::store_version(*store);
  if (!versione) return std::unexpected(client_error_from_store(versione.error()));
  std::expected<Scelta, ClientError> out(std::in_place);
  SessioneGiaLetta& letta = out->letta;
  letta.versione = *versione;
  if (viva && viva->versione == *versione && viva->peer == request.sender && viva->device == request.sender_device &&
      viva->own) {
    letta.sessione.emplace(std::in_place, std::move(viva->scritta.sessione));
    letta.contatto = std::move(viva->scritta.contatto);
    letta.dalla_consegna_prima = true;
    letta.file_diretti_segnato = viva->file_diretti_segnato;
    out->letti_prima = LettiPrima{std::move(viva->own), viva->clock_offset};
    return out;
  }
  auto stored = ricezione::read_session(*store, request.sender, request.sender_device);
  if (!stored) return std::unexpected(std::move(stored).error());
  auto contatto = store::get_contact(*store, request.sender);
  if (!contatto) return std::unexpected(client_error_from_store(contatto.error()));
  letta.sessione = std::move(*stored);
  letta.contatto = std::move(*contatto);
  return out;
}

std::expected<Scelta, ClientError> choose_session(Engine& engine, const OpenRequest& request) {
  auto read = read_or_take_live(engine, request);
  if (!read) return read;
  Scelta& scelta = *read;
  const auto& letta = scelta.letta.sessione;
  if (!letta) {
    scelta.needs_new_session = true;
  } else if (request.initial && !(*letta && opens_with(**letta, request.envelope))) {
    scelta.needs_new_session = true;
    scelta.replaced = true;
  }
  return read;
}

std::vector<std::string> recipient_labels(const protocol::Envelope& envelope) {
  std::vector<std::string> out;
  for (const auto& r : envelope.archive_recipients) out.push_back(r.label + "#" + to_hex(r.public_key));
  return out;
}

bool rows_waiting_for(store::Store& store, const protocol::IdentityAddress& peer) {
  auto waiting = store::senza_frame_peer_has_queued(store, peer);
  return waiting && *waiting;
}

}  // namespace

boost::asio::awaitable<std::expected<void, ClientError>> open_delivery(Engine& engine, OpenRequest request) {
  const std::uint64_t now = engine.orologio->unix_ms();
  drop_stale_initial(engine, request, now);
  auto scelta = choose_session(engine, request);
  if (!scelta) co_return std::unexpected(std::move(scelta).error());

  std::shared_ptr<const store::Identity> own_held;
  std::int64_t offset = 0;
  if (scelta->letti_prima) {
    own_held = std::move(scelta->letti_prima->own);
    offset = scelta->letti_prima->clock_offset;
  } else {
    offset = clock_offset(engine);
    auto read = own_identity(engine);
    if (!read) co_return std::unexpected(std::move(read).error());
    own_held = std::move(*read);
  }
  const store::Identity& own = *own_held;
  const bool from_own = request.sender == own.address;
  const std::uint64_t at_ms = std::min(now, request.delivered_at_ms);
  const std::uint64_t corrected_at_ms = ricezione::corrected_at(now, request.delivered_at_ms, offset);
  if (scelta->needs_new_session && request.severed) co_return Result<void>{};

  GuardieDellApertura guards(engine);
  bool new_session_made = false;
  // Whether messages were queued for this person while no session existed: read in the
  // delivery's write, which holds the store already.
  bool rows_waiting = false;
  bool replaced = scelta->replaced;
  std::optional<SessioneAccettata> accepted;
  if (scelta->needs_new_session) {
    if (!request.initial) {
      co_return std::unexpected(client_error_from_protocol(protocol::ProtocolError(PK::NoReceivingChain)));
    }
    auto made = co_await accept_new_session(engine, request, own, replaced, guards);
    if (!made) {
      if (calls_for_notice(made.error())) {
        co_await send_could_not_open_notice(engine, *request.initial, request.sender_device, at_ms);
      }
      co_return std::unexpected(std::move(made).error());
    }
    new_session_made = true;
    replaced = made->replaced;
    accepted = std::move(*made);
  }

  if (from_own) {
    const auto made = accepted ? std::optional(accepted->peer_identity) : std::nullopt;
    auto proven = co_await check_sync_copy(engine, own, request.sender_device, made);
    if (!proven) co_return std::unexpected(std::move(proven).error());
  } else if (new_session_made) {
    forget_device_list_check(engine, &request.sender);
  } else if (co_await sender_device_revoked(engine, request.sender, request.sender_device, scelta->letta.contatto,
                                            scelta->letta.dalla_consegna_prima)) {
    auto store = engine.store.lock();
    if (auto gone = store::session_delete(*store, request.sender, request.sender_device); !gone) {
      co_return std::unexpected(client_error_from_store(gone.error()));
    }
    co_return std::unexpected(errore<Codice::elenco_dispositivi>("un messaggio da un dispositivo revocato: non e stato scritto"));
  }

  if (new_session_made && from_own) {
    std::function<void()> callback;
    std::swap(callback, *stato_di(engine.ricezione).own_device_callback.lock());
    if (callback) callback();
  }

  auto labels = recipient_labels(request.envelope);
  DeliveryContext context{request.sender,    std::move(request.envelope), own.address, std::move(labels),
                          request.sender_device, corrected_at_ms, at_ms,     offset,
                          replaced,              request.via_diretta, std::move(request.impronta),
                          request.non_vista_a,
                          request.non_vista_a ? std::optional<bool>(request.severed) : std::nullopt,
                          std::move(scelta->letta)};
  // One commit for all the delivery needs, a new session's writes first; the service is told
  // only after it has reached the disk, with the others of a burst. A direct stream's peer is
  // told at once, so that commit waits for the disk itself.
  std::optional<SessioneViva> viva;
  auto write = [&](store::Store& s) -> std::expected<OpenedContent, ClientError> {
    if (accepted && accepted->store_with_delivery) {
      auto adopted = accepted->store_with_delivery(s);
      if (!adopted) return std::unexpected(std::move(adopted).error());
      context.replaced = adopted->replaced;
      context.gia_aperta = std::move(adopted->aperta);
    }
    auto content = busta_vista_step(engine, s, context, viva);
    if (!content) return content;
    guards.drop_marker_in(s);
    // A queue that does not read is checked after the commit, which reports it.
    const auto coda = store::orphan_queue_read(s);
    content->orfani_in_coda = !coda || !coda->empty();
    rows_waiting = new_session_made && !from_own && rows_waiting_for(s, request.sender);
    return content;
  };
  std::expected<OpenedContent, ClientError> written;
  {
    auto store = engine.store.lock();
    const auto keep = [](const auto&) { return true; };
    written = request.via_diretta ? ricezione::in_delivery_transaction(*store, write, keep)
                                  : ricezione::in_unsynced_delivery_transaction(*store, write, keep);
  }
  if (written) guards.marker_gone_with_commit();
  guards.release();
  if (!written) co_return std::unexpected(std::move(written).error());
  if (viva) {
    viva->own = own_held;
    viva->clock_offset = offset;
  }
  stato_di(engine.ricezione).sessione_viva.lock()->swap(viva);
  if (accepted) announce_accepted_session(engine, *accepted);
  // The delivery brought the device's chain: copies parked for it may leave now.
  if (from_own) co_await drain_sibling_copies(engine, request.sender_device);
  // Messages queued for this person while no session existed may leave now.
  if (rows_waiting) {
    if (auto self = engine.self.lock()) start_send_worker_if_route(std::move(self));
  }
  if (request.seguiti) {
    request.seguiti->queue([sender = request.sender, device = request.sender_device,
                            content = std::move(*written)](Engine& e) mutable {
      return stato_di(e.ricezione).dopo_il_commit->check_chain_head(e, std::move(sender), device, std::move(content));
    });
    co_return Result<void>{};
  }
  co_await stato_di(engine.ricezione).dopo_il_commit->check_chain_head(engine, request.sender, request.sender_device,
                                                              std::move(*written));
  co_return Result<void>{};
}

}  // namespace qv::client
