// The size a group envelope will have, and the one report of the member devices a delivery missed.
#include "qv/client/gruppi/consegna.hpp"

#include <gtest/gtest.h>

#include "mls/prova_mls.hpp"
#include "prova_operazioni.hpp"
#include "qv/client/gruppi/mls/commit.hpp"
#include "qv/client/gruppi/mls/pacchetti.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

class ConsegnaDiProva final : public ConsegnaAiMembri {
 public:
  boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> deliver_group_payload(
      std::string, Bytes, std::vector<protocol::MemberRef> members, std::optional<std::string>,
      protocol::GroupMessageKind, bool) override {
    delivered_to = members.size();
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
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (auto& e : engine().events.drain()) {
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
  EXPECT_TRUE(counts->texts.empty());
  EXPECT_EQ(reports(),
            std::vector<std::string>{"Non si è potuto consegnare il voto a 1 membro: «bruno»: chiave d'accesso malformata"});

  consegna.answer = DeliveryCounts{3, 0, 0, {}};
  ASSERT_TRUE(deliver());
  consegna.answer = std::unexpected(errore<Codice::rete>("giu"));
  EXPECT_FALSE(deliver());
  EXPECT_TRUE(reports().empty());
}

TEST_F(ConsegnaConRapporto, AnEnvelopeIsSizedOnTheFirstOtherMemberWithAnIdentity) {
  auto own = mls::prova::participant("ada", ada.indirizzo);
  auto group = mls::create_mls_group(*own, false).value();
  EXPECT_EQ(sealed_envelope_length(engine(), "ab", protocol::GroupMessageKind::Commit, Bytes(10), group).value(),
            std::nullopt);

  protocol::MemberRef m = mls::prova::member("bruno", bruno.indirizzo);
  m.identity = bruno.dispositivi[0].identita;
  mls::Participant other(m, mls::Signer::generate());
  ASSERT_TRUE(mls::add_members_from_key_packages(group, *own, {mls::new_key_package_message(other).value()}));
  EXPECT_EQ(sealed_envelope_length(engine(), "ab", protocol::GroupMessageKind::Commit, Bytes(10), group).value(),
            std::optional<std::size_t>(kGroupEnvelopeMinClass + 16));
  EXPECT_EQ(sealed_envelope_length(engine(), "ab", protocol::GroupMessageKind::Commit, Bytes(3000), group).value(),
            std::optional<std::size_t>(8748 + 16));
}

}  // namespace
}  // namespace qv::client::test
