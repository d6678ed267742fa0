// The holder's side of a direct file: a contact's offer for an attachment we sent it, whose
// sealed copy we hold whole, is answered with a channel of our own and served on a thread that
// touches nothing of the engine but what it was handed.
#include "diretto/chi_ha.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "annotatore.hpp"
#include "diretto/pezzi.hpp"
#include "diretto/strada.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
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

boost::asio::awaitable<void> send_answer(std::shared_ptr<Engine> engine, protocol::IdentityAddress peer, Uuid device,
                                         protocol::FileDiretto risposta) {
  SendRequest request{SendTarget{SendTarget::ByAddress{std::move(peer)}}, protocol::MessageBody{std::move(risposta)}};
  request.selector = {DeviceSelector::Quali::Solo, device};
  (void)co_await engine->porta_di_invio->send(*engine, std::move(request));
}

}  // namespace

void answer_direct_file_offer(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                              const protocol::FileDiretto& offerta) {
  if (!engine.config.file_diretti_accesi) return;
  const auto ref = offered_attachment(engine, sender, offerta.allegato);
  if (!ref || !ref->pezzo || !local_copy_complete(engine.media, *ref)) return;
  if (ref->scade_alle_ms && engine.orologio->unix_ms() >= *ref->scade_alle_ms) return;
  auto piano = piece_plan_of(*ref, *ref->pezzo);
  const auto route = direct_file_route(engine.config);
  if (!piano || !route) return;
  auto canale = CanaleFileDiretto::open(*route);
  if (!canale) return;
  const auto presa = check_remote_description(offerta.sdp, offerta.impronta, canale->local_address());
  if (!presa || !canale->add_host_candidate()) return;
  auto risposta = canale->answer_offer(*presa);
  const std::string impronta = canale->fingerprint();
  const auto executor = *engine.runtime.lock();
  auto shared = engine.self.lock();
  if (!risposta || !executor || !shared) return;
  {
    auto stato = engine.diretto.lock();
    if (!serve_quota_admit(stato->serviti, protocol::address_to_text(sender), ref->id, engine.orologio->unix_ms())) {
      kAnnotaMotore(esecuzione::Livello::Info, "file diretto non servito: troppe volte", {{"allegato", ref->id}});
      return;
    }
    std::erase_if(stato->serventi, [](const Servente& s) { return s.finito->load(); });
    auto finito = std::make_shared<std::atomic<bool>>(false);
    stato->serventi.push_back(Servente{
        std::jthread([c = std::make_shared<CanaleFileDiretto>(std::move(*canale)), media = engine.media,
                      piano = std::move(*piano), impostazioni = engine.config.file_diretti, id = ref->id,
                      scade = ref->scade_alle_ms, orologio = engine.orologio, finito](std::stop_token fermo) {
          (void)serve_pieces(*c, media, id, piano, impostazioni, scade, *orologio, fermo);
          c->close();
          *finito = true;
        }),
        finito});
  }
  esecuzione::spawn_task(*executor,
                         send_answer(std::move(shared), sender, sender_device,
                                     protocol::FileDiretto{offerta.sessione, protocol::FileDiretto::Passo::Risposta, "",
                                                           std::move(*risposta), impronta}));
}

}  // namespace qv::client
