/*
 * Takes invitations through a running service: an access invitation is registered, read and
 * revoked, and dictated ones are posted and then evaluated. The requests made for the account are
 * signed with its first device's key, and the account must be registered before them.
 */
#include "qv/trasporto/api/inviti.hpp"

#include <gtest/gtest.h>

#include "qv/trasporto/api/gruppi.hpp"
#include "qv/trasporto/api/messaggi.hpp"
#include "servizio_vero.hpp"

namespace qv::trasporto {
namespace {

using servizio::prova::AccountDiProva;

TEST(InvitiSulServizioTest, AnAccessInvitationLivesUntilItIsRevoked) {
  prova::ServizioVero s;
  AccountDiProva ada("ada");
  ada.registra(s.servizio.stato());
  const auto& firma = ada.dispositivi[0].firma;

  InvitoDiAccesso invito{"d1", "amici", 2000000000000, protocol::InvitoSpecie::Collegamento, 3};
  ASSERT_TRUE(s.corri(register_access_invite(*s.client, invito, ada.indirizzo, firma)));
  auto stato = s.corri(invite_access_status(*s.client, "d1", ada.indirizzo, firma));
  ASSERT_TRUE(stato) << stato.error().text();
  // The fields sent come back, with no use counted yet out of the 3 allowed.
  EXPECT_EQ(*stato, (protocol::StatoInvitoResponse{true, 0, 3, 2000000000000, protocol::InvitoSpecie::Collegamento}));

  ASSERT_TRUE(s.corri(revoke_access_invite(*s.client, "d1", ada.indirizzo, firma)));
  // Asking about a revoked invitation succeeds and says it does not exist; it is not an error
  // reply.
  EXPECT_FALSE(s.corri(invite_access_status(*s.client, "d1", ada.indirizzo, firma))->esiste);

  // Signed by a key that is not the account's: the service refuses it.
  auto estranea = s.corri(register_access_invite(*s.client, invito, ada.indirizzo, servizio::prova::seme_casuale()));
  ASSERT_FALSE(estranea);
  EXPECT_EQ(estranea.error().status, 401);

  EXPECT_TRUE(s.corri(post_dictated_invite(*s.client, "e1", "busta", ada.indirizzo, firma, 300000)));
  // The signature is computed over the same address, reported name, reason and number that the
  // report carries; changing one without the other would break the match.
  EXPECT_TRUE(s.corri(send_report(*s.client, ada.indirizzo, {{}, "bruno", "spam", {}, 5, [&] {
                                    return crypto::ed25519_sign(firma, protocol::segnalazione_transcript(
                                                                           ada.indirizzo, "bruno", "spam", {}, 5));
                                  }()})));
  EXPECT_TRUE(s.corri(register_group_token(*s.client, "g", 1, "t")));
}

TEST(InvitiSulServizioTest, AnOpenDictatedInvitationCountsAsSilentWhenNoDeviceAnswers) {
  prova::ServizioVero s;
  AccountDiProva ada("ada");
  ada.registra(s.servizio.stato());
  ASSERT_TRUE(s.corri(post_dictated_invite(*s.client, "e1", "busta", ada.indirizzo, ada.dispositivi[0].firma, 300000)));
  // Posted with 0 where e1 has 300000. The evaluation below counts one silent invitation and none
  // exhausted, so e2 appears in neither count.
  ASSERT_TRUE(s.corri(post_dictated_invite(*s.client, "e2", "busta", ada.indirizzo, ada.dispositivi[0].firma, 0)));

  auto valutato = s.corri(evaluate_dictated_point(*s.client, std::string(64, 'a')));
  ASSERT_TRUE(valutato) << valutato.error().text();
  EXPECT_EQ(*valutato, (protocol::ValutaCodiceResponse{{}, 1, 0}));

  // Too short, of the right length but not hexadecimal, and hexadecimal but too long: a point is
  // 64 hexadecimal digits, like the one accepted above.
  for (const auto& punto : std::vector<std::string>{"12", std::string(64, 'z'), std::string(66, 'a')}) {
    SCOPED_TRACE(punto);
    auto r = s.corri(evaluate_dictated_point(*s.client, punto));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 400) << r.error().text();
  }
}

}  // namespace
}  // namespace qv::trasporto
