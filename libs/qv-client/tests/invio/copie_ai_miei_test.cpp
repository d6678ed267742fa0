/*
 * Sends bodies to our own other devices and checks which of them are reached. Some tests follow
 * the copies as far as the mailboxes the service holds and open them as the sibling would; others
 * stop at the outbox or at the returned list of devices. The last ones make the service fail, to
 * see which device list takes over: the one in memory, or the stored one when memory has been
 * cleared.
 */
#include "invio/copie_ai_miei.hpp"

#include "../invio/prova_fratelli.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

struct CopieAiMiei : ConIFratelli {
  // Without solo the body goes to the other active devices. An empty list is a success that found
  // nobody to send to, distinct from an error.
  std::expected<std::vector<Uuid>, ClientError> manda(B body, std::optional<Uuid> solo = std::nullopt) {
    return corri(send_to_own_devices(engine(), std::move(body), solo));
  }
  // The deliveries the service holds for the sibling, opened in order.
  std::vector<protocol::OpenedMessage> consegnati(Fratello& f, std::size_t quanti) {
    // Frames reach the mailbox some time after the send returns, so it is polled. The last
    // snapshot is kept outside the lambda and may hold more than quanti frames, which is why
    // callers check the size again.
    std::vector<std::string> casella;
    EXPECT_TRUE(aspetta([&] {
      casella = servizio.stato().casella_di(io.address, f.party.device);
      return casella.size() >= quanti;
    }));
    std::vector<protocol::OpenedMessage> out;
    for (const auto& testo : casella) {
      auto frame = protocol::parse_server_frame(testo);
      EXPECT_TRUE(frame);
      const auto& deliver = std::get<protocol::ServerFrame::Deliver>(frame->value);
      EXPECT_EQ(deliver.from, io.address);
      EXPECT_EQ(deliver.from_device, io.device);
      out.push_back(apri(f, deliver.envelope));
    }
    return out;
  }
};

TEST_F(CopieAiMiei, EveryOtherActiveDeviceGetsOneCopyUnderOneFanOutId) {
  auto& primo = fratello();
  // A revoked device between the two active ones: it must be skipped without changing the order of
  // the others.
  fratello(true);
  auto& secondo = fratello();
  connetti();
  const B stato{B::StatoConversazione{}};
  auto raggiunti = manda(stato);
  ASSERT_TRUE(raggiunti) << error_text(raggiunti.error());
  EXPECT_EQ(*raggiunti, (std::vector<Uuid>{primo.party.device, secondo.party.device}));

  const auto al_primo = consegnati(primo, 1);
  const auto al_secondo = consegnati(secondo, 1);
  ASSERT_EQ(al_primo.size(), 1U);
  ASSERT_EQ(al_secondo.size(), 1U);
  EXPECT_EQ(al_primo[0].body, stato);
  EXPECT_EQ(al_secondo[0].body, stato);
  EXPECT_EQ(al_primo[0].id, al_secondo[0].id);
  // Our own devices learn our list from what we send them.
  EXPECT_TRUE(al_primo[0].elenco_dei_miei);
}

// A device that cannot be reached is not an error here: the send succeeds with an empty list and
// leaves nothing for the sibling that was not named.
TEST_F(CopieAiMiei, OnlyTheGivenDeviceWhenItIsAnActiveOtherDevice) {
  auto& primo = fratello();
  auto& revocato = fratello(true);
  auto& secondo = fratello();
  const struct {
    const char* nome;
    Uuid solo;
    std::vector<Uuid> raggiunti;
  } casi[] = {
      {"another active device", secondo.party.device, {secondo.party.device}},
      {"this device", io.device, {}},
      {"a revoked device", revocato.party.device, {}},
      {"a device not in the list", Uuid::random(rng), {}},
  };
  for (const auto& c : casi) {
    auto raggiunti = manda(B{B::Typing{false}}, c.solo);
    ASSERT_TRUE(raggiunti) << c.nome << ": " << error_text(raggiunti.error());
    EXPECT_EQ(*raggiunti, c.raggiunti) << c.nome;
  }
  EXPECT_TRUE(in_uscita_per(primo).empty());
  EXPECT_EQ(in_uscita_per(secondo).size(), 1U);
}

TEST_F(CopieAiMiei, AListOfThisDeviceAloneSendsNothing) {
  pubblica_elenco();
  auto raggiunti = manda(B{B::StatoConversazione{}});
  ASSERT_TRUE(raggiunti) << error_text(raggiunti.error());
  EXPECT_TRUE(raggiunti->empty());
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
}

// The first send brings the list into memory. Once it is older than a minute the second send asks
// again, meets the 503 and falls back on it.
TEST_F(CopieAiMiei, WhenTheServiceCannotGiveTheListTheOneInMemoryServes) {
  auto& primo = fratello();
  ASSERT_TRUE(manda(B{B::Typing{false}}));
  // Older than the minute after which the list is asked again.
  orologio->avanza(std::chrono::seconds(61));
  servizio.stato().controlli().imponi({"/v1/devices", 503, "", "", 1});
  auto raggiunti = manda(B{B::Typing{false}});
  ASSERT_TRUE(raggiunti) << error_text(raggiunti.error());
  EXPECT_EQ(*raggiunti, std::vector<Uuid>{primo.party.device});

  // A 400 is an answer, not an outage, so the list in memory does not cover for it. The clock need
  // not move again: the failed request did not make the old list fresh.
  servizio.stato().controlli().imponi({"/v1/devices", 400, "richiesta_non_valida", "no", 1});
  auto rifiutato = manda(B{B::Typing{false}});
  ASSERT_FALSE(rifiutato);
}

// With no copy in memory (a new start), the list direct delivery stored serves, checked against
// the account key; a stored list signed by another key does not.
TEST_F(CopieAiMiei, WhenTheServiceCannotGiveTheListAndNoneIsInMemoryTheStoredOneServes) {
  auto& primo = fratello();
  ASSERT_TRUE(manda(B{B::Typing{false}}));
  // Checked before the memory is cleared, so that the result below can only come from the stored
  // list.
  ASSERT_TRUE(own_device_list_stored(engine()).has_value());
  forget_device_list_cache(engine());
  orologio->avanza(std::chrono::seconds(61));
  servizio.stato().controlli().imponi({"/v1/devices", 503, "", "", 1});
  auto raggiunti = manda(B{B::Typing{false}});
  ASSERT_TRUE(raggiunti) << error_text(raggiunti.error());
  EXPECT_EQ(*raggiunti, std::vector<Uuid>{primo.party.device});
}

}  // namespace
}  // namespace qv::client::test
