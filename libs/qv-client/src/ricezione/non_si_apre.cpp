// A peer device could not open our messages: what was sealed for it while its session was
// unconfirmed goes out again, each envelope under a new client id and the message's own uid.
#include <string>
#include <vector>
#include <utility>

#include "bracci.hpp"
#include "errore/esiti.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/righe.hpp"

namespace qv::client {

EsitoDelBraccio resend_kept_copies(Engine& engine, protocol::IdentityAddress sender, FollowUpAction::NonSiApre a) {
  // Taken out whatever happens next, so that a second report finds nothing to send again.
  auto kept = engine.invio.take_kept_copies(a.sender_device);
  if (kept.empty()) co_return Result<void>{};
  if (!own_identity(engine)) co_return Result<void>{};
  std::vector<std::string> mandati;
  for (auto& [uid, body] : kept) {
    auto sealed = co_await encrypt_for_device(engine, sender, a.sender_device, body, uid, std::nullopt);
    if (!sealed || !*sealed) continue;
    protocol::ClientFrame::Send send{fresh_uuid_text(), sender, a.sender_device, std::nullopt, std::move(**sealed),
                                     is_urgent(body), wakes_recipient(body), std::nullopt};
    protocol::ClientFrame frame{std::move(send)};
    (void)co_await deliver_envelope(engine, std::move(frame), uid, std::nullopt);
    mandati.push_back(uid);
  }
  // The seal keeps what it sealed for an unconfirmed session; what went out again here is not
  // kept a second time, so that the next report finds nothing to repeat.
  engine.invio.forget_kept_copies(a.sender_device, mandati);
  co_return Result<void>{};
}

}  // namespace qv::client
