#include "invio/copia_ai_miei.hpp"

#include "prova_fratelli.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/servizio/controlli.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

TEST(CorpoPerIMiei, AnAttachmentSeenOnlySoManyTimesLosesItsKey) {
  protocol::AttachmentRef ref;
  ref.id = "a1";
  ref.key = std::string(64, 'a');
  auto a_vista = ref;
  a_vista.visioni = 1;
  const B testo{B::Text{"ciao", std::nullopt, std::nullopt, {}, std::nullopt}};
  const struct {
    const char* nome;
    B dato;
    std::string chiave;
  } casi[] = {
      {"an attachment without a views limit", B{B::Attachment{"", ref, std::nullopt}}, ref.key},
      {"a view-once attachment", B{B::Attachment{"", a_vista, std::nullopt}}, ""},
  };
  for (const auto& c : casi) {
    const auto copia = body_for_own_devices(c.dato);
    EXPECT_EQ(std::get<B::Attachment>(copia.value).attachment.key, c.chiave) << c.nome;
  }
  EXPECT_EQ(body_for_own_devices(testo), testo);
}

struct CopiaAiMiei : ConIFratelli {};

TEST_F(CopiaAiMiei, AMessageSentToAContactReachesOurOtherDeviceAsASyncCopy) {
  auto& bea = pari("bea", 1);
  auto& telefono = fratello();
  auto uid = scrivi(bea, "ciao");
  ASSERT_TRUE(uid) << error_text(uid.error());

  const auto frames = in_uscita_per(telefono);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(frames[0].sveglia);
  EXPECT_FALSE(frames[0].urgente);
  const auto copie = apri_in_uscita(telefono);
  ASSERT_EQ(copie.size(), 1U);
  const auto* sync = std::get_if<B::Sync>(&copie[0].body.value);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->to, protocol::address_to_text(bea.indirizzo()));
  EXPECT_EQ(sync->to_username, "bea");
  EXPECT_FALSE(sync->at_ms);
  EXPECT_FALSE(sync->outgoing);
  EXPECT_EQ(std::get<B::Text>(sync->inner->value).text, "ciao");

  // A copy is never copied again, and a counterpart without a contact still gets one.
  ASSERT_TRUE(corri(copy_to_own_devices(engine(), bea.indirizzo(), copie[0].body, "u1", std::nullopt)));
  EXPECT_EQ(in_uscita_per(telefono).size(), 1U);
  const protocol::IdentityAddress ignoto{protocol::RealmId::public_realm(), Uuid::random(rng)};
  ASSERT_TRUE(corri(copy_to_own_devices(engine(), ignoto, B{B::Receipt{{"x"}}}, "u2", std::nullopt)));
  const auto altre = apri_in_uscita(telefono);
  ASSERT_EQ(altre.size(), 1U);
  EXPECT_EQ(std::get<B::Sync>(altre[0].body.value).to_username, "");
  EXPECT_FALSE(in_uscita_per(telefono).back().sveglia);
}

// The session with the sibling was opened before this send (by an earlier copy, the address
// book or another send beside it): until the sibling answers, each copy still brings the opening,
// so that a sibling that missed the first one opens the next.
TEST_F(CopiaAiMiei, ACopyOnASessionStillWaitingForItsAnswerBringsItsOpening) {
  auto& bea = pari("bea", 1);
  auto& telefono = fratello();
  const auto apertura = *load_live_session(*engine().store.lock(), io.address, telefono.party.device).value()->iniziale;
  for (const char* testo : {"primo", "secondo"}) ASSERT_TRUE(scrivi(bea, testo)) << testo;
  auto frames = in_uscita_per(telefono);
  ASSERT_EQ(frames.size(), 2U);
  for (const auto& f : frames) EXPECT_EQ(f.initial, apertura);
  // The sibling opens them and answers: the session is no longer waiting.
  ASSERT_EQ(apri_in_uscita(telefono).size(), 2U);
  scrive_per_primo(telefono);
  ASSERT_TRUE(scrivi(bea, "terzo"));
  frames = in_uscita_per(telefono);
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_FALSE(frames[2].initial);
}

// Every way a copy to our other device can go from a send, read from what reaches the device.
TEST_F(CopiaAiMiei, EachCopyReachesOurOtherDeviceOnceAndInOrderWhateverTheWayOfItsSeal) {
  auto& bea = pari("bea", 1);
  chiave_di_accesso(bea);
  auto& muto = fratello_muto();
  const auto testi_aperti = [&] {
    std::vector<std::string> out;
    for (const auto& aperto : apri_in_uscita(muto)) {
      out.push_back(std::get<B::Text>(std::get<B::Sync>(aperto.body.value).inner->value).text);
    }
    return out;
  };
  const auto in_attesa = [&] {
    auto coda = stato_di(engine().invio).sibling_copy_queue.lock();
    const auto it = coda->find(muto.party.device);
    return it == coda->end() ? std::size_t{0} : it->second.size();
  };
  // No chain yet: the seal beside the message fails, and the copy after it waits for the chain.
  ASSERT_TRUE(scrivi(bea, "uno"));
  EXPECT_EQ(in_attesa(), 1U);
  EXPECT_TRUE(testi_aperti().empty());
  // With the chain, the next copy still does not overtake the one waiting.
  scrive_per_primo(muto);
  ASSERT_TRUE(scrivi(bea, "due"));
  EXPECT_EQ(in_attesa(), 0U);
  EXPECT_EQ(testi_aperti(), (std::vector<std::string>{"uno", "due"}));
  // Nothing waits now: the copy is sealed beside the message.
  ASSERT_TRUE(scrivi(bea, "tre"));
  EXPECT_EQ(testi_aperti(), (std::vector<std::string>{"tre"}));
}

// A message that went to none of its devices is not copied: the copy sealed beside it leaves the
// outbox before the send answers.
TEST_F(CopiaAiMiei, AMessageRefusedByEveryDeviceLeavesNoCopyForOurOtherDevice) {
  auto& bea = pari("bea", 1);
  chiave_di_accesso(bea);
  auto& telefono = fratello();
  servizio.stato().controlli().imponi({"/v1/sealed", 404, "", "nessun dispositivo", 1});
  EXPECT_FALSE(scrivi(bea, "ciao"));
  EXPECT_TRUE(in_uscita_per(telefono).empty());
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0U);
}

}  // namespace
}  // namespace qv::client::test
