// The holder's side of a direct file: a contact's offer for an attachment we sent it, whose
// sealed copy we hold whole, is answered with a channel of our own and served on a thread that
// touches nothing of the engine but the copies it was handed.
#include "diretto/chi_ha.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "annotatore.hpp"
#include "diretto/pezzi.hpp"
#include "diretto/riflesso.hpp"
#include "diretto/strada.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/allegati/riferimenti.hpp"

namespace qv::client {

namespace {

// The attachment we sent this live contact under that id, when direct traffic may run.
std::optional<protocol::AttachmentRef> offered_attachment(Engine& engine, const protocol::IdentityAddress& sender,
                                                          std::string_view allegato) {
  auto store = engine.store.lock();
  const auto solo_servizio = store::passa_dal_server_is_on(*store);
  if (!solo_servizio || *solo_servizio) return std::nullopt;
  if (!live_contact_in_store(*store, sender).value_or(false)) return std::nullopt;
  auto ref = store::sent_attachment_ref_to_peer(*store, sender, allegato);
  if (!ref || !*ref) return std::nullopt;
  return std::move(**ref);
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
void serve_offer(const Lavoro& l, std::stop_token fermo) {
  const auto route = direct_file_route(l.config);
  if (!route) return;
  auto canale = CanaleFileDiretto::open(*route);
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
  auto ref = offered_attachment(engine, sender, offerta.allegato);
  if (!ref || !ref->pezzo || !local_copy_complete(engine.media, *ref)) return;
  if (ref->scade_alle_ms && engine.orologio->unix_ms() >= *ref->scade_alle_ms) return;
  auto piano = piece_plan_of(*ref, *ref->pezzo);
  const auto executor = *engine.runtime.lock();
  if (!piano || !executor) return;
  Lavoro lavoro{engine.config,  direct_stun_urls(engine).value_or(std::vector<std::string>{}),
                offerta,        sender,
                sender_device,  engine.media,
                std::move(*ref), std::move(*piano),
                engine.orologio, *executor,
                engine.self};
  auto stato = engine.diretto.lock();
  const auto now = engine.orologio->unix_ms();
  if (!serve_quota_admit(stato->serviti, protocol::address_to_text(sender), lavoro.ref.id, now)) {
    kAnnotaMotore(esecuzione::Livello::Info, "file diretto non servito: troppe volte", {{"allegato", lavoro.ref.id}});
    return;
  }
  std::erase_if(stato->serventi, [](const Servente& s) { return s.finito->load(); });
  auto finito = std::make_shared<std::atomic<bool>>(false);
  stato->serventi.push_back(Servente{std::jthread([lavoro = std::move(lavoro), finito](std::stop_token fermo) {
                                       serve_offer(lavoro, fermo);
                                       *finito = true;
                                     }),
                                     finito});
}

}  // namespace qv::client
