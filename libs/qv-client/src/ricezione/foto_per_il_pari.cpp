// A peer asks again for our profile photo: a stale upload is renewed and a message that
// carries it goes to that peer. Nothing here fails the delivery.
#include "bracci.hpp"
#include "errore/esiti.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {

// Each check that fails ends in success, so the peer gets no answer and the delivery no error.
// What passes is renewed first and sent second, so that the message goes out with the fresh
// upload.
EsitoDelBraccio answer_photo_renewal_request(Engine& engine, protocol::IdentityAddress sender,
                                             FollowUpAction::FotoDaRinnovare a) {
  // The same body is used to ask whether the photo may go along and then to carry it, so the
  // answer holds for the message really sent.
  const protocol::MessageBody typing{protocol::MessageBody::Typing{false}};
  auto own = own_identity(engine);
  if (!own) co_return Result<void>{};
  std::optional<protocol::Contact> contact;
  bool va = false;
  protocol::Profilo profilo;
  protocol::StatoMiaFoto stato;
  {
    // Everything needed is copied out in this block, so the store lock is not held across the
    // awaits below.
    auto store = engine.store.lock();
    auto trovato = store::get_contact(*store, sender);
    if (!trovato || !*trovato) co_return Result<void>{};
    contact = std::move(**trovato);
    auto visibile = photo_visible_to_peer(engine, *store, (*own)->address, sender, typing);
    va = visibile && (*visibile == VisibilitaFoto::sono_io || *visibile == VisibilitaFoto::visibile);
    auto letto = store::load_profilo(*store);
    if (!letto) co_return Result<void>{};
    profilo = std::move(*letto);
    if (auto s = store::mia_foto_stato_get(*store)) stato = std::move(*s);
  }
  // The request must name the photo we have now: a request for version 3 when ours is 4 ends here.
  // So does one for an upload still fresh.
  if (!va || !profilo.foto || profilo.foto_versione != a.versione || profilo.foto_visibile_a != protocol::kVisibileAiContatti ||
      photo_upload_fresh(stato.caricata_ms, stato.ruota_dovuta, engine.orologio->unix_ms())) {
    co_return Result<void>{};
  }
  // The shared pointer keeps the engine alive while the renewal and the sending are suspended.
  auto shared = engine.self.lock();
  if (!shared) co_return Result<void>{};
  auto rinnovata = co_await renew_profile_photo(shared, false);
  if (!rinnovata || !*rinnovata) co_return Result<void>{};
  (void)co_await send_message_body_to(std::move(shared), sender, contact->identity, typing);
  co_return Result<void>{};
}

}  // namespace qv::client
