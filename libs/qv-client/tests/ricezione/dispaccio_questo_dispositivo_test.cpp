/*
 * Checks the reply to one of our own devices announcing itself. The fixture replaces the sender
 * for our own devices with a recorder and gives the service a signed list holding this device and
 * its sibling. Each announcement then does two things: it may send our description back to the
 * announcing device, and it refreshes our device list, which can send messages of its own. The
 * tests tell the two apart by the target, and also check the stories capability and the stored
 * record of who was told what.
 */
#include "ricezione/dispaccio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../invio/prova_invio.hpp"
#include "prova_dispaccio.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/storie.hpp"
#include "qv/store/account/dispositivi.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using A = FollowUpAction;

// Keeps what would go to our own devices; every copy reaches its target.
struct MieiDiProva final : OwnDevicesSender {
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody body, std::optional<Uuid> target) override {
    mandati.emplace_back(std::move(body), target);
    // Reports the target as reached, which lets the caller record it as told. Without a target the
    // answer is one default Uuid.
    co_return std::vector<Uuid>{target.value_or(Uuid{})};
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  std::vector<std::pair<protocol::MessageBody, std::optional<Uuid>>> mandati;
};

struct QuestoDispositivo : Dispaccio {
  // The announcing device is one of ours at the service, so the list's refresh finds the
  // siblings it already told.
  QuestoDispositivo() {
    // Installed before any dispatch, so messages to our own devices end up in the recorder.
    engine().own_devices = miei;
    Party altro(rng, protocol::RealmId::public_realm());
    std::vector<protocol::DeviceEntry> voci{{io.device, io.public_keys(), "pc", 1000, std::nullopt, 0, 0},
                                            {fratello, altro.public_keys(), "telefono", 1000, std::nullopt, 0, 0}};
    servizio.stato().imponi_elenco(
        protocol::sign_device_list(io.address, 2, std::move(voci), 1002, io.identity.signing_seed));
  }
  std::expected<void, ClientError> annuncio(bool rispondi) {
    return manda(io.address, {A::QuestoDispositivo{fratello, rispondi, false}});
  }
  std::shared_ptr<MieiDiProva> miei = std::make_shared<MieiDiProva>();
  Uuid fratello = Uuid::random();
  const protocol::InfoDispositivo nostra{"pc", "scrivania"};
};

TEST_F(QuestoDispositivo, WeAnswerTheAnnouncingDeviceAloneAndAlwaysRefreshOurList) {
  // Whatever the refresh answers is the arm's answer once nothing else failed.
  const auto rinfresco = corri(sync_own_devices(engine()));
  // The order matters: the description stays in the store once written, so the case without one
  // has to run first.
  const struct {
    const char* name;
    bool descritto;
    bool rispondi;
    bool manda;
  } cases[] = {
      {"asked, without a description of our own", false, true, false},
      {"not asked to answer", true, false, false},
      {"asked, with a description", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    miei->mandati.clear();
    {
      auto st = engine().store.lock();
      if (c.descritto) {
        ASSERT_TRUE(store::questo_dispositivo_put(*st, nostra));
      }
    }
    EXPECT_EQ(annuncio(c.rispondi), rinfresco);
    // The answer goes to the announcing device alone; the refresh tells every sibling at once.
    std::vector<std::pair<protocol::MessageBody, std::optional<Uuid>>> risposte;
    // A reply names its target and the refresh does not, so keeping the entries with a target
    // leaves the replies.
    std::ranges::copy_if(miei->mandati, std::back_inserter(risposte), [](const auto& m) { return m.second.has_value(); });
    ASSERT_EQ(risposte.size(), c.manda ? 1U : 0U);
    if (c.manda) {
      EXPECT_EQ(risposte[0].second, fratello);
      // A device that never announced its stories capability tells none.
      EXPECT_EQ(risposte[0].first, (B{B::QuestoDispositivo{nostra.tipo, nostra.modello, std::nullopt}}));
    }
  }
}

TEST_F(QuestoDispositivo, TheAnswerCarriesOurStoriesCapability) {
  const struct {
    const char* name;
    bool attive;
    std::optional<std::uint64_t> detta;
    // An empty value and 0 differ: empty says nothing about stories, while 0 takes back a
    // capability told earlier. With stories off, the second case therefore expects 0 because
    // kBitStorie had been told.
    std::optional<std::uint64_t> capacita;
  } cases[] = {
      {"never told, stories off", false, std::nullopt, std::nullopt},
      {"told, stories off", false, kBitStorie, 0},
      {"stories on", true, std::nullopt, kBitStorie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    miei->mandati.clear();
    {
      auto st = engine().store.lock();
      ASSERT_TRUE(store::questo_dispositivo_put(*st, nostra));
      StatoStorie stato;
      stato.annuncio.attive = c.attive;
      stato.annuncio.detta = c.detta;
      ASSERT_TRUE(save_stories_state(*st, stato));
    }
    (void)annuncio(true);
    ASSERT_FALSE(miei->mandati.empty());
    // The reply is the first message recorded; those of the refresh can follow it.
    EXPECT_EQ(miei->mandati[0].first, (B{B::QuestoDispositivo{nostra.tipo, nostra.modello, c.capacita}}));
  }
}

TEST_F(QuestoDispositivo, OnlyTheSameAnnouncedDescriptionLearnsWhoGotIt) {
  {
    auto st = engine().store.lock();
    ASSERT_TRUE(store::questo_dispositivo_put(*st, nostra));
    // The current description counts as announced, but to nobody yet, so the id found later must
    // come from this announcement.
    ASSERT_TRUE(store::dispositivo_annunciato_put(*st, nostra, {}));
  }
  (void)annuncio(true);
  auto annunciato = *store::dispositivo_annunciato_get(*engine().store.lock());
  ASSERT_TRUE(annunciato);
  EXPECT_EQ(annunciato->second, std::vector<std::string>{fratello.text()});

  // An older description is not extended by the answer; the refresh then tells the current one.
  const protocol::InfoDispositivo vecchia{"pc", "altro"};
  // Same type, different model: enough to make the stored announcement differ from our current
  // description.
  ASSERT_TRUE(store::dispositivo_annunciato_put(*engine().store.lock(), vecchia, {}));
  (void)annuncio(true);
  annunciato = *store::dispositivo_annunciato_get(*engine().store.lock());
  ASSERT_TRUE(annunciato);
  // The record now holds the current description, so the old one was replaced rather than given a
  // new recipient.
  EXPECT_EQ(annunciato->first, nostra);
}

}  // namespace
}  // namespace qv::client::test
