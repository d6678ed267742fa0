// The contact's name on the call view: read from the store once for a call and its peer, again
// only when either changes.
#include "chiamate/vista.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::desktop::test {
namespace {

TEST(NomeDellaChiamata, TheStoreIsReadOncePerCallAndPeer) {
  chiamate::NomeDellaChiamata nomi;
  std::vector<std::string> letture;
  auto nome = [&](std::string call_id, std::string peer) {
    return nomi.per(call_id, peer, [&] {
      letture.push_back(call_id + " " + peer);
      return "nome di " + peer;
    });
  };
  EXPECT_EQ(nome("C1", "pari-a"), "nome di pari-a");
  EXPECT_EQ(nome("C1", "pari-a"), "nome di pari-a");
  EXPECT_EQ(nome("C2", "pari-a"), "nome di pari-a");
  EXPECT_EQ(nome("C2", "pari-b"), "nome di pari-b");
  // A view without a call id is never taken for another's.
  nome("", "pari-b");
  nome("", "pari-b");
  EXPECT_EQ(letture, (std::vector<std::string>{"C1 pari-a", "C2 pari-a", "C2 pari-b", " pari-b", " pari-b"}));
}

}  // namespace
}  // namespace qv::desktop::test
