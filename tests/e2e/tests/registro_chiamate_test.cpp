#include <gtest/gtest.h>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

// A call nobody answered: the caller's end of it reaches the callee, whose log shows it missed
// and unseen until it is seen; the caller's own log shows it unanswered.
TEST_F(DueAccount, AnUnansweredCallIsMissedAndUnseenInTheCalleesLogUntilSeen) {
  a1.fai("fine-chiamata bruno c1");
  ASSERT_TRUE(b1.evento("registro_chiamate"));

  const auto ricevute = righe_della_storia(b1.fai("registro"));
  ASSERT_EQ(ricevute.size(), 1u);
  EXPECT_EQ(campo(ricevute[0], "call_id"), "c1");
  EXPECT_EQ(campo(ricevute[0], "esito"), "persa");
  EXPECT_EQ(campo(ricevute[0], "non_vista"), "1");
  EXPECT_EQ(campo(ricevute[0], "ho_chiamato_io"), "0");
  EXPECT_EQ(campo(ricevute[0], "peer"), anna);
  EXPECT_EQ(b1.fai("registro-non-viste"), "1");
  EXPECT_EQ(b1.fai("registro-visto"), "1");
  EXPECT_EQ(b1.fai("registro-non-viste"), "0");
  EXPECT_EQ(campo(righe_della_storia(b1.fai("registro"))[0], "non_vista"), "0");

  const auto fatte = righe_della_storia(a1.fai("registro"));
  ASSERT_EQ(fatte.size(), 1u);
  EXPECT_EQ(campo(fatte[0], "esito"), "senza_risposta");
  EXPECT_EQ(campo(fatte[0], "ho_chiamato_io"), "1");
  EXPECT_EQ(campo(fatte[0], "peer"), bruno);
}

}  // namespace
}  // namespace qv::e2e
