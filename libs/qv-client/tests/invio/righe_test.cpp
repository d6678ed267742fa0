/*
 * Checks request_gate when the caller passes the name to show: with a request pending a reaction
 * gives true, a group request false, and a receipt or typing signal an error, while without one
 * the receipt gives false.
 */
#include "invio/righe.hpp"

#include <gtest/gtest.h>

namespace qv::client {
namespace {

using B = protocol::MessageBody;

TEST(CorpiDellInvio, APendingRequestLetsOnlySomeKindsThrough) {
  protocol::Contact contact;
  contact.richiesta = true;
  EXPECT_EQ(request_gate(contact, B{B::Reaction{}}, "bea"), true);
  EXPECT_EQ(request_gate(contact, B{B::RichiestaGruppo{}}, "bea"), false);
  const auto refused = request_gate(contact, B{B::Receipt{}}, "bea");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), errore<Codice::richiesta_da_accettare>("bea"));
  EXPECT_FALSE(request_gate(contact, B{B::Typing{}}, "bea"));
  contact.richiesta = false;
  EXPECT_EQ(request_gate(contact, B{B::Receipt{}}, "bea"), false);
}

}  // namespace
}  // namespace qv::client
