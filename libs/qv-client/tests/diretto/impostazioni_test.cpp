/*
 * Sets a list of server URLs on an engine and reads back the ones it keeps for direct exchanges.
 * Those are the first four that begin with "stun:" in any letter case, stripped of surrounding
 * blanks but otherwise unchanged and in their given order.
 */
#include "qv/client/diretto/impostazioni.hpp"

#include <gtest/gtest.h>

#include "../prova_client.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using Urls = std::vector<std::string>;

TEST(StunDiretti, OnlyTrimmedStunUrlsOfAnyCaseAndAtMostFour) {
  struct Caso {
    const char* nome;
    Urls dati;
    Urls tenuti;
  };
  const std::vector<Caso> casi{
      {"mixed", {"turn:a", " STUN:b ", "stun:c", "stuns:d", "stun:e", "stun:f", "stun:g"}, {"STUN:b", "stun:c", "stun:e", "stun:f"}},
      {"any case", {"Stun:x", "sTUN:y"}, {"Stun:x", "sTUN:y"}},
      {"turn and turns never", {"turn:t", "TURNS:t", "turns:t?transport=tcp"}, {}},
      {"no scheme", {"stun", "127.0.0.1:3478", ""}, {}},
      {"blanks of every kind", {"\tstun:a\n", "\u00a0stun:b"}, {"stun:a", "stun:b"}},
      {"blank inside the scheme", {"st un:a", "stun :b"}, {}},
      {"more than four", {"stun:1", "stun:2", "stun:3", "stun:4", "stun:5"}, {"stun:1", "stun:2", "stun:3", "stun:4"}},
      {"nothing", {}, {}},
  };
  Client client = apri(config_di_prova());
  // Before a list is set the answer is nullopt, which differs from the empty list expected when no
  // URL qualifies.
  EXPECT_EQ(direct_stun_urls(test_engine(client)), std::nullopt);
  // The rows share one engine, so each list must replace the one before it.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    set_stun_servers(test_engine(client), c.dati);
    EXPECT_EQ(direct_stun_urls(test_engine(client)), c.tenuti);
  }
}

}  // namespace
}  // namespace qv::client::test
