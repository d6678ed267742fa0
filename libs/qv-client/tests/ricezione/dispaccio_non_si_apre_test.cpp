/*
 * Checks what happens when a peer's device reports that it cannot open our messages. Copies kept
 * for that device are queued in the outbox as new sends, each with its old uid and a new client
 * id, and are then delivered once connected. A device with no kept copies causes no send.
 */
#include "qv/client/messaggi/righe.hpp"
#include "ricezione/dispaccio.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../invio/prova_invio.hpp"
#include "prova_dispaccio.hpp"
#include "invio/per_dispositivo.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/messaggi/outbox.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using A = FollowUpAction;

using NonSiApre = Dispaccio;

TEST_F(NonSiApre, TheKeptCopiesGoOutOnceUnderNewClientIdsWithTheirUids) {
  auto& bea = pari("bea", 1);
  const Uuid device = bea.dispositivi[0].party.device;
  const std::vector<std::string> uids = {fresh_uuid_text(), fresh_uuid_text()};
  for (const auto& uid : uids) keep_unconfirmed_copy(engine(), device, true, uid, B{testo("di nuovo " + uid)});
  ASSERT_TRUE(manda(bea.indirizzo(), {A::NonSiApre{device}}));
  // The repeated notice must find nothing to send, because the first one used the kept copies up.
  ASSERT_TRUE(manda(bea.indirizzo(), {A::NonSiApre{device}}));

  std::set<std::string> client_ids;
  // A multiset keeps repeats, so a copy queued twice would break the comparison with the two uids.
  std::multiset<std::string> portati;
  const auto uscite = *store::outbox_list(*engine().store.lock());
  for (const auto& voce : uscite) {
    const auto uscita = *protocol::parse_uscita(voce.payload);
    const auto& socket = std::get<protocol::Uscita::Socket>(uscita.value);
    client_ids.insert(std::get<protocol::ClientFrame::Send>(socket.frame.value).client_id);
    portati.insert(*socket.uid);
  }
  EXPECT_EQ(portati, (std::multiset<std::string>(uids.begin(), uids.end())));
  EXPECT_EQ(client_ids.size(), uids.size());
  for (const auto& uid : uids) EXPECT_FALSE(client_ids.contains(uid));

  // Connecting comes after the outbox has been examined, since a connected client empties it.
  connetti();
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 0; }));
  raccogli_consegne(bea);
  EXPECT_EQ(bea.ricevuti, (std::map<std::string, std::size_t>{{uids[0], 1}, {uids[1], 1}}));
}

TEST_F(NonSiApre, ADeviceWithNothingKeptGetsNothing) {
  auto& bea = pari("bea", 1);
  ASSERT_TRUE(manda(bea.indirizzo(), {A::NonSiApre{bea.dispositivi[0].party.device}}));
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
}

}  // namespace
}  // namespace qv::client::test
