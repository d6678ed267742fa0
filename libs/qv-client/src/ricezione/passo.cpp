/*
 * Takes one delivery frame, plain or sealed, to an outcome: Aperta, or Fallita with the error.
 * Both entries meet in take, except for sealed group content, which goes to the group code and
 * reports its group reference instead of a sender. When a one-to-one message does not open, take
 * settles what happens to the session before it asks next_message_repairs, so the answer describes
 * the state left behind.
 */
#include "ricezione/passo.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/gruppi.hpp"
#include "ricezione/ingresso.hpp"
#include "ricezione/non_aperte.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"

namespace qv::client {

namespace {

std::string label_of(Engine& engine, const protocol::IdentityAddress& sender) {
  return display_name_for_address(*engine.store.lock(), sender);
}

// Everything but the engine comes by value, so the coroutine owns its data across suspensions.
// Only a sealed delivery tries the rebuild request; for a plain one riparata stays false and the
// reset always runs on failure.
boost::asio::awaitable<EsitoDellaConsegna> take(Engine& engine, protocol::IdentityAddress sender, Uuid device,
                                                protocol::Envelope envelope,
                                                std::optional<protocol::InitialMessage> initial,
                                                std::uint64_t received_at_ms, bool sealed) {
  auto esito = co_await receive_delivery(engine, sender, device, std::move(envelope), std::move(initial), received_at_ms);
  if (esito) co_return EsitoDellaConsegna{EsitoDellaConsegna::Tipo::Aperta};
  bool riparata = false;
  if (sealed) riparata = co_await ask_to_rebuild_cleared(engine, sender, device, esito.error(), received_at_ms);
  // The sender rebuilds from its side: the session it will open must find nothing here to undo.
  if (!riparata) reset_unopenable_session(engine, sender, device, esito.error());
  co_return EsitoDellaConsegna{EsitoDellaConsegna::Tipo::Fallita,
                               std::move(esito).error(),
                               protocol::address_to_text(sender),
                               label_of(engine, sender),
                               next_message_repairs(engine, sender, device),
                               riparata};
}

}  // namespace

// No session gives true, and a live one leaves the answer to next_send_carries_initial. When
// loading fails, a protocollo error gives false and other errors true.
bool next_message_repairs(Engine& engine, const protocol::IdentityAddress& peer, const Uuid& device) {
  auto session = load_live_session(*engine.store.lock(), peer, device);
  if (!session) return session.error().codice() != Codice::protocollo;
  return !*session || next_send_carries_initial(**session, engine.orologio->unix_ms());
}

// Not a coroutine itself: the frame's fields are copied in this call, so the returned awaitable
// does not depend on the frame.
boost::asio::awaitable<EsitoDellaConsegna> take_delivery(Engine& engine, const protocol::ServerFrame::Deliver& frame) {
  return take(engine, frame.from, frame.from_device, frame.envelope, frame.initial, frame.received_at_ms, false);
}

boost::asio::awaitable<EsitoDellaConsegna> take_sealed_delivery(Engine& engine,
                                                                const protocol::ServerFrame::SealedDeliver& frame) {
  // This one is a coroutine holding the frame by reference: the frame must live until its fields
  // are read here.
  auto own = own_identity(engine);
  if (!own) co_return EsitoDellaConsegna{EsitoDellaConsegna::Tipo::Fallita, std::move(own).error()};
  auto content = protocol::open_sealed_sender((*own)->keys.dh_secret, frame.sealed);
  if (!content) {
    co_return EsitoDellaConsegna{EsitoDellaConsegna::Tipo::Fallita, client_error_from_protocol(content.error())};
  }
  if (auto* gruppo = std::get_if<protocol::Gruppo>(&content->inner)) {
    // Taken before the move below, while gruppo is still whole, because the failure outcome needs
    // it.
    auto ref = gruppi::group_ref_of(*gruppo);
    auto taken = co_await gruppi::take_group_envelope(engine, std::move(*gruppo));
    if (taken) co_return EsitoDellaConsegna{EsitoDellaConsegna::Tipo::Aperta};
    EsitoDellaConsegna failed{EsitoDellaConsegna::Tipo::Fallita, std::move(taken).error()};
    failed.gruppo = std::move(ref);
    co_return failed;
  }
  auto& interno = std::get<protocol::Interno>(content->inner);
  co_return co_await take(engine, content->sender, content->sender_device, std::move(interno.envelope),
                          std::move(interno.initial), frame.received_at_ms, true);
}

}  // namespace qv::client
