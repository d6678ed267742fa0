// Whether the session's sound server answers: not where none listens, and asking leaves nothing
// behind, however often.
#include "sistema/server_del_suono.hpp"

#include <gtest/gtest.h>

#include "sistema/risorse_del_processo.hpp"
#include "sistema/senza_server_del_suono.hpp"

namespace qv::desktop::test {
namespace {

TEST(ServerDelSuono, WhereNoneListensItDoesNotAnswerAndAskingLeavesNothingBehind) {
  SenzaServerDelSuono senza;
  EXPECT_FALSE(server_del_suono_risponde());
  const Risorse prima = risorse_del_processo();
  for (int volta = 0; volta < 20; ++volta) EXPECT_FALSE(server_del_suono_risponde());
  const Risorse dopo = risorse_del_processo();
  EXPECT_TRUE(dopo.entro(prima)) << "prima " << in_testo(prima) << ", dopo " << in_testo(dopo);
}

}  // namespace
}  // namespace qv::desktop::test
