// The size a group envelope will have, and the one report of the member devices a delivery missed.
#include "gruppi/consegna.hpp"

#include <gtest/gtest.h>

#include "mls/prova_mls.hpp"
#include "prova_operazioni.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/client/engine.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// Sends nothing: it notes how many members it was given and returns the preset answer, so that the
// reporting around a delivery can be checked by itself.
class ConsegnaDiProva final : public ConsegnaAiMembri {
 public:
  boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      Engine&, std::string, Bytes, std::vector<protocol::MemberRef> members, std::optional<std::string>,
      protocol::GroupMessageKind, bool) override {
    delivered_to = members.size();
    // The answer is copied out, so it stays in force for later calls until a test sets another.
    co_return answer;
  }

  std::expected<DeliveryCounts, ClientError> answer;
  std::size_t delivered_to = 0;
};

struct ConsegnaConRapporto : OperazioniDiGruppo {
  std::expected<DeliveryCounts, ClientError> deliver(std::vector<protocol::MemberRef> members = {}) {
    return s.corri(deliver_to_members_reporting(engine(), consegna, "ab", Bytes{1}, std::move(members), std::nullopt,
                                                "il voto", UndeliveredKind::MessaggioDiGruppo,
                                                protocol::GroupMessageKind::Application, false));
  }
  // Draining empties the queue, so each call returns the errors told since the previous one;
  // events of other types are dropped.
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (auto& e : drain_events(engine())) {
      if (auto* errore = std::get_if<eventi::Errore>(&e)) out.push_back(errore->errore.testo);
    }
    return out;
  }

  ConsegnaDiProva consegna;
};

TEST_F(ConsegnaConRapporto, MissedDevicesMakeOneEventAndTheCountsComeBackWithoutTheirTexts) {
  consegna.answer = DeliveryCounts{2, 0, 1, {"«bruno»: chiave d'accesso malformata"}};
  auto counts = deliver({protocol::MemberRef{}, protocol::MemberRef{}});
  ASSERT_TRUE(counts);
  EXPECT_EQ(consegna.delivered_to, 2u);
  EXPECT_EQ(counts->sent, 2u);
  EXPECT_EQ(counts->failed, 1u);
  // The reasons have already gone out in the event, so the caller gets the numbers alone and
  // cannot report them a second time.
  EXPECT_TRUE(counts->texts.empty());
  EXPECT_EQ(reports(),
            std::vector<std::string>{"Non si è potuto consegnare il voto a 1 membro: «bruno»: chiave d'accesso malformata"});

  consegna.answer = DeliveryCounts{3, 0, 0, {}};
  ASSERT_TRUE(deliver());
  consegna.answer = std::unexpected(errore<Codice::rete>("giu"));
  EXPECT_FALSE(deliver());
  // Neither a delivery that missed nobody nor one that failed as a whole makes a report here; the
  // failure goes back to the caller as an error. The earlier report was already drained above.
  EXPECT_TRUE(reports().empty());
}

TEST_F(ConsegnaConRapporto, AnEnvelopeIsSizedOnTheFirstOtherMemberWithAnIdentity) {
  auto own = mls::prova::participant("ada", ada.indirizzo);
  auto group = mls::create_mls_group(*own, false).value();
  // The group holds just its creator, so there is no other member to size an envelope on: the
  // result is an empty optional, not an error.
  EXPECT_EQ(sealed_envelope_length(engine(), "ab", protocol::GroupMessageKind::Commit, Bytes(10), group).value(),
            std::nullopt);

  protocol::MemberRef m = mls::prova::member("bruno", bruno.indirizzo);
  // Set before the Participant is built from m, so that the leaf added to the group carries an
  // identity.
  m.identity = bruno.dispositivi[0].identita;
  mls::Participant other(m, mls::Signer::generate());
  ASSERT_TRUE(mls::add_members_from_key_packages(group, *own, {mls::new_key_package_message(other).value()}));
  // Sizes go by classes, not by exact length: 10 bytes fall in the smallest class, while 3000
  // bytes need the one of 8748. Both results are 16 above their class.
  EXPECT_EQ(sealed_envelope_length(engine(), "ab", protocol::GroupMessageKind::Commit, Bytes(10), group).value(),
            std::optional<std::size_t>(kGroupEnvelopeMinClass + 16));
  EXPECT_EQ(sealed_envelope_length(engine(), "ab", protocol::GroupMessageKind::Commit, Bytes(3000), group).value(),
            std::optional<std::size_t>(8748 + 16));
}

// Each member device once through the sealed sender: what the service takes now, what waits in
// the outbox, and the devices given up with their reasons.
TEST_F(ConsegnaConRapporto, EachDeviceIsSentQueuedOrGivenUp) {
  auto membro = [&](std::size_t i) { return dispositivo_di_bruno(i)->identity(); };
  // Starts as a copy of bruno's first device and becomes this device through the address and
  // device id set below; the remaining fields are still bruno's. Delivery must skip it.
  protocol::MemberRef io = membro(0);
  io.address = ada.indirizzo;
  io.device = ada.dispositivi[1].id;
  const std::string vecchia =
      "«bruno» e entrato con una credenziale vecchia e non si puo raggiungere senza dire al server che fa parte del "
      "gruppo: rifallo entrare";
  struct Caso {
    std::string nome;
    std::string servizio;  // a control to send first
    std::function<void(std::vector<protocol::MemberRef>&)> ritocco;
    // These add up to 2 in the cases with the usual three members, because this device's own entry
    // is not counted; with nothing but that entry, even listed twice, they are all 0.
    std::size_t sent, queued, failed;
    std::vector<std::string> texts;
  };
  const std::vector<Caso> casi = {
      {"solo questo dispositivo", "", [&](auto& m) { m = {io, io}; }, 0, 0, 0, {}},
      {"consegnati", "", nullptr, 2, 0, 0, {}},
      {"chiave corta", "", [](auto& m) { m[1].access_key = std::string(62, 'a'); }, 1, 0, 1,
       {"«bruno»: chiave d'accesso malformata"}},
      {"senza identita", "", [](auto& m) { m[0].identity.reset(); }, 1, 0, 1, {vecchia}},
      {"servizio irraggiungibile", "/prova/chiudi?richieste=50", nullptr, 0, 2, 0, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::vector<protocol::MemberRef> members{membro(0), membro(1), io};
    if (c.ritocco) c.ritocco(members);
    if (!c.servizio.empty()) chiedi(c.servizio);
    // The outbox is shared by all the cases, so each is judged by how much it grows: the
    // unreachable service must add 2 entries, while a device given up adds none.
    const auto uscite = store::outbox_list(*engine().store.lock())->size();
    // Made anew for each case because the call below moves it away.
    std::optional<std::string> uid = "u-1";
    auto counts = s.corri(deliver_to_members(engine(), "ab", Bytes{1, 2, 3}, std::move(members), std::move(uid),
                                             protocol::GroupMessageKind::Application, false));
    // Lifts the closed connections before the checks, so that they cannot reach a later case.
    chiedi("/prova/azzera");
    ASSERT_TRUE(counts) << error_text(counts.error());
    EXPECT_EQ(counts->sent, c.sent);
    EXPECT_EQ(counts->queued, c.queued);
    EXPECT_EQ(counts->failed, c.failed);
    EXPECT_EQ(counts->texts, c.texts);
    EXPECT_EQ(store::outbox_list(*engine().store.lock())->size() - uscite, c.queued);
  }
}

}  // namespace
}  // namespace qv::client::test
