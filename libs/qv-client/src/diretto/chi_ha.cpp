// The holder's side of a direct file: a contact's offer for an attachment we sent it, whose
// sealed copy we hold whole, is answered with a channel of our own and served on a thread that
// touches nothing of the engine but the copies it was handed.
#include "diretto/chi_ha.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "annotatore.hpp"
#include "diretto/in_servizio.hpp"
#include "diretto/pezzi.hpp"
#include "diretto/riflesso.hpp"
#include "diretto/strada.hpp"
#include "qv/client/satura.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {

namespace {

constexpr Annotatore kAnnotaServente{"qv_client::file_diretti::chi_serve"};
// Just under three days: an older attachment is left to the service.
constexpr std::uint64_t kEtaMassimaMs = 259'199'999;

std::uint64_t monotonic_ms(const esecuzione::Orologio& orologio) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(orologio.adesso().time_since_epoch()).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
}

// The attachment we sent this contact under that id, when direct traffic may run, neither side
// has paused the chat, and the sealed copy we hold of it is whole and recent enough to serve.
std::optional<protocol::AttachmentRef> offered_attachment(Engine& engine, const protocol::IdentityAddress& sender,
                                                          std::string_view allegato) {
  auto store = engine.store.lock();
  const auto solo_servizio = store::passa_dal_server_is_on(*store);
  if (!solo_servizio || *solo_servizio) return std::nullopt;
  const auto contact = store::get_contact(*store, sender);
  if (!contact || !*contact) return std::nullopt;
  const auto now = engine.orologio->unix_ms();
  const auto later = [&](const std::optional<std::uint64_t>& t) { return t && *t > now; };
  if (later((*contact)->pausa_fino_ms) || later((*contact)->sua_pausa_fino_ms)) return std::nullopt;
  auto sent = store::sent_attachment_to_peer(*store, sender, allegato);
  if (!sent || !*sent) return std::nullopt;
  auto& [ref, at_ms] = **sent;
  const auto eta = age_since(now, at_ms);
  if (!eta || *eta > kEtaMassimaMs || ref.size <= kMinimoPerIlDiretto) return std::nullopt;
  if (ref.scade_alle_ms && now >= *ref.scade_alle_ms) return std::nullopt;
  if (!ref.pezzo || !local_copy_complete(engine.media, ref)) return std::nullopt;
  return std::move(ref);
}

// Holds the engine only while the answer is being sent, on the engine's runtime: the serving
// thread, which the engine joins, never owns it.
boost::asio::awaitable<void> send_answer(std::weak_ptr<Engine> weak, protocol::IdentityAddress peer, Uuid device,
                                         protocol::FileDiretto risposta) {
  const auto engine = weak.lock();
  if (!engine) co_return;
  SendRequest request{SendTarget{SendTarget::ByAddress{std::move(peer)}}, protocol::MessageBody{std::move(risposta)}};
  request.selector = {DeviceSelector::Quali::Solo, device};
  (void)co_await engine->porta_di_invio->send(*engine, std::move(request));
}

// Copies of all that one exchange needs, handed to its serving thread.
struct Lavoro {
  ClientConfig config;
  std::vector<std::string> stun;
  protocol::FileDiretto offerta;
  protocol::IdentityAddress peer;
  Uuid device;
  MediaStore media;
  protocol::AttachmentRef ref;
  PianoDeiPezzi piano;
  std::shared_ptr<esecuzione::Orologio> orologio;
  boost::asio::any_io_executor executor;
  std::weak_ptr<Engine> engine;
};

// The channel is made here rather than where the offer arrived: finding the route and our
// address seen from outside may take a while, which the engine's runtime must not wait for.
void serve_direct_file(const Lavoro& l, std::stop_token fermo) {
  const auto route = direct_file_route(l.config);
  if (!route) return;
  auto canale = CanaleFileDiretto::open_channel_context(*route);
  if (!canale) return;
  const auto presa = check_remote_description(l.offerta.sdp, l.offerta.impronta, canale->local_address());
  if (!presa || !canale->add_host_candidate()) return;
  gather_server_reflexive(*canale, l.stun, l.config.file_diretti.attesa_stun);
  auto risposta = canale->answer_offer(*presa);
  // The engine may have been closed while we looked for our address.
  if (!risposta || fermo.stop_requested()) return;
  esecuzione::spawn_task(l.executor, send_answer(l.engine, l.peer, l.device,
                                                 protocol::FileDiretto{l.offerta.sessione,
                                                                       protocol::FileDiretto::Passo::Risposta, "",
                                                                       std::move(*risposta), canale->fingerprint()}));
  (void)serve_pieces(*canale, l.media, l.ref.id, l.piano, l.config.file_diretti, l.ref.scade_alle_ms, *l.orologio,
                     fermo);
  canale->close();
}

}  // namespace

void answer_direct_file_offer(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                              const protocol::FileDiretto& offerta) {
  if (!engine.config.file_diretti_accesi) return;
  if (!live_contact_in_store(*engine.store.lock(), sender).value_or(false)) return;
  const std::string peer = protocol::address_to_text(sender);
  const auto intervallo = std::max<std::int64_t>(engine.config.file_diretti.intervallo_offerte.count(), 0);
  if (!offer_rate_admit(*engine.ultime_offerte, peer, monotonic_ms(*engine.orologio),
                        static_cast<std::uint64_t>(intervallo))) {
    return;
  }
  if (!serve_would_fit(*engine.in_servizio, peer)) return;
  auto ref = offered_attachment(engine, sender, offerta.allegato);
  if (!ref) return;
  auto piano = piece_plan_of(*ref, *ref->pezzo);
  if (!piano) return;
  // Asked only when the exchange fits, so that an offer dropped for want of room spends none of
  // the peer's serves.
  bool troppe_volte = false;
  auto guard = start_serving(engine.in_servizio, {peer, ref->id}, [&] {
    const auto now = engine.orologio->unix_ms();
    troppe_volte = !serve_quota_admit(engine.diretto.lock()->serviti, peer, ref->id, now);
    return !troppe_volte;
  });
  if (troppe_volte) {
    kAnnotaMotore(esecuzione::Livello::Info, "file diretto non servito: troppe volte", {{"allegato", ref->id}});
  }
  if (!guard) return;
  const auto executor = *engine.runtime.lock();
  if (!executor) return;
  Lavoro lavoro{engine.config,  direct_stun_urls(engine).value_or(std::vector<std::string>{}),
                offerta,        sender,
                sender_device,  engine.media,
                std::move(*ref), std::move(*piano),
                engine.orologio, *executor,
                engine.self};
  auto finito = std::make_shared<std::atomic<bool>>(false);
  // Started with no lock held: a thread that cannot start drops the guard, which takes the
  // registry's mutex.
  std::jthread filo;
  try {
    filo = std::jthread([lavoro = std::move(lavoro), coppia = std::move(*guard),
                         finito](std::stop_token fermo) mutable {
      kAnnotaServente("file in diretta: scambio iniziato");
      {
        // Gone before the thread says it is done, so that joining a finished thread under the
        // direct-delivery lock never waits on the registry.
        const ServingGuard tenuta = std::move(coppia);
        serve_direct_file(lavoro, fermo);
      }
      // Told once the peer's place is free again: a new offer of it may now be served.
      kAnnotaServente("file in diretta: scambio finito");
      *finito = true;
    });
  } catch (const std::system_error& e) {
    kAnnotaServente.con_errore(esecuzione::Livello::Info, "file in diretta: filo non avviato", e.what());
    return;
  }
  auto stato = engine.diretto.lock();
  std::erase_if(stato->serventi, [](const Servente& s) { return s.finito->load(); });
  // Admitted while the client closes: the stop has gone out already and would not reach it.
  if (stato->fermo_dei_file.stop_requested()) filo.request_stop();
  stato->serventi.push_back(Servente{std::move(filo), finito});
}

}  // namespace qv::client
