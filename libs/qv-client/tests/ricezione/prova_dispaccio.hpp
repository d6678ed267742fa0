#pragma once
// What the tests of the follow-ups share: a client at the test service with a folder of its own,
// so that attachments have a media folder to live in, and the follow-up carried out as the
// receiving side would once the message that asked for it is stored.

#include <string>

#include "../invio/prova_invio.hpp"
#include "../prova_client.hpp"
#include "ricezione/dispaccio.hpp"
#include "ricezione/seguito.hpp"

namespace qv::client::test {

struct CartellaPrima {
  TemporaryFolder cartella;
};
struct Dispaccio : CartellaPrima, InvioColServizio {
  Dispaccio() : InvioColServizio(cartella.path / "profilo.qvdb") {}

  std::expected<void, ClientError> manda(const protocol::IdentityAddress& da, FollowUpAction azione) {
    return corri(dispatch_content(engine(), da, azione));
  }

  static protocol::MessageBody::Text testo(std::string t) {
    return protocol::MessageBody::Text{std::move(t), std::nullopt, std::nullopt, {}, std::nullopt};
  }
};

}  // namespace qv::client::test
