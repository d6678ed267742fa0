/*
 * Checks what apply_view_notice does to the store when a notice says that a limited-view photo was
 * opened. Each test passes a notice through avviso, then compares the returned event with what the
 * store holds: the views left, the attachment reference and the record of a blob to withdraw. The
 * address the notice comes from decides the rules, since our own devices and the recipient may
 * report different things.
 */
#include "qv/client/storie.hpp"

#include <gtest/gtest.h>

#include "../ricezione/copie_di_prova.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

// One view-once photo of the contact's, and one of ours sent to it.
struct AvvisiDiVisione : CopieTest {
  AvvisiDiVisione() : amica(contatto("amica", 40)), peer(protocol::address_to_text(amica.address)) {
    auto foto = allegato("blob-suo");
    foto.visioni = 1;
    sua = riga(amica, "", false, "sua", foto);
    auto mia_foto = allegato("blob-mio");
    mia_foto.visioni = 1;
    mia = riga(amica, "", true, "mia", mia_foto);
  }

  std::optional<ClientEvent> avviso(const protocol::IdentityAddress& da, B::Visione v) {
    return evento(col_magazzino([&](store::Store& s) { return apply_view_notice(s, da, io, v); }));
  }
  // An empty result means that nothing is recorded for the blob. A failed read throws in value()
  // instead, so it cannot pass for that.
  std::optional<std::string> da_ritirare(std::string_view blob) {
    return col_magazzino([&](store::Store& s) { return store::da_ritirare_get(s, blob); }).value();
  }
  std::optional<protocol::AttachmentRef> rif(std::int64_t id) { return letta(id)->message.a_vista_rif; }
  void conferme(std::uint8_t accese) {
    col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::meta_put(s, "conferme_di_lettura", ByteView(&accese, 1))); });
  }

  // Must stay declared before peer: members are initialised in declaration order, and peer is
  // built from amica.address.
  protocol::Contact amica;
  std::string peer;
  std::int64_t sua = 0;
  std::int64_t mia = 0;
};

TEST_F(AvvisiDiVisione, OurOpeningOnAnotherDeviceSpendsTheViewAndWithdrawsTheAttachment) {
  ASSERT_TRUE(rif(sua));
  const auto event = avviso(io, B::Visione{"sua", peer, std::nullopt, 0, {"io"}});
  // The photo allowed one view and the notice leaves 0, so the reference goes. The closing false
  // marks an opening of ours; the recipient's opening gives true.
  EXPECT_EQ(event, std::optional<ClientEvent>(eventi::VistaLimitata{peer, std::nullopt, sua, 0, false}));
  EXPECT_FALSE(rif(sua));
  EXPECT_EQ(letta(sua)->message.a_vista->rimaste, 0);
  // The sender is told that the blob was collected, so that it can delete it.
  EXPECT_EQ(da_ritirare("blob-suo"), "amica");

  // The same notice again changes nothing and says nothing.
  EXPECT_EQ(avviso(io, B::Visione{"sua", peer, std::nullopt, 0, {"io"}}), std::optional<ClientEvent>{});
}

TEST_F(AvvisiDiVisione, AnOpeningThatLeavesViewsKeepsTheAttachment) {
  // Two views with one left after the notice: 1 is not 0, so the reference stays and no withdrawal
  // is recorded.
  auto foto = allegato("blob-due");
  foto.visioni = 2;
  const auto due = riga(amica, "", false, "due", foto);
  const auto event = avviso(io, B::Visione{"due", peer, std::nullopt, 1, {"io"}});
  EXPECT_EQ(event, std::optional<ClientEvent>(eventi::VistaLimitata{peer, std::nullopt, due, 1, false}));
  EXPECT_TRUE(rif(due));
  EXPECT_FALSE(da_ritirare("blob-due"));
}

TEST_F(AvvisiDiVisione, OurNoticesThatNameNothingUsableChangeNothing) {
  struct Caso {
    const char* nome;
    B::Visione avviso;
  };
  // Each case spoils one thing in the notice that works in the first test. They share the same
  // rows, so a change made by one case also fails the cases after it.
  const Caso casi[] = {
      {"without the conversation", {"sua", std::nullopt, std::nullopt, 0, {"io"}}},
      {"a conversation that is no address", {"sua", "non un indirizzo", std::nullopt, 0, {"io"}}},
      {"our own message", {"mia", peer, std::nullopt, 0, {"io"}}},
      {"a group not kept here", {"sua", std::nullopt, "gruppo", 0, {"io"}}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(avviso(io, c.avviso), std::optional<ClientEvent>{});
    EXPECT_TRUE(rif(sua));
    EXPECT_TRUE(rif(mia));
    EXPECT_FALSE(da_ritirare("blob-suo"));
  }
}

TEST_F(AvvisiDiVisione, TheRecipientOpeningOursIsToldOnlyUnderReadReceipts) {
  // The recipient's notice carries only the message id. The conversation in the event, peer, must
  // therefore come from the sender's address.
  EXPECT_EQ(avviso(amica.address, B::Visione{"mia", std::nullopt, std::nullopt, 0, {}}),
            std::optional<ClientEvent>(eventi::VistaLimitata{peer, std::nullopt, mia, 0, true}));
  EXPECT_TRUE(letta(mia)->message.a_vista->aperta);
  EXPECT_FALSE(rif(mia));

  auto altra_foto = allegato("blob-altro");
  altra_foto.visioni = 1;
  const auto altra = riga(amica, "", true, "altra", altra_foto);
  // With receipts off the attachment is still dropped, because the view is spent either way. Only
  // the opened mark and the event are held back.
  conferme(0);
  EXPECT_EQ(avviso(amica.address, B::Visione{"altra", std::nullopt, std::nullopt, 0, {}}), std::optional<ClientEvent>{});
  EXPECT_FALSE(letta(altra)->message.a_vista->aperta);
  EXPECT_FALSE(rif(altra));
}

// What only our own devices may report about a message, the recipient cannot: it neither opens
// our message nor spends the views of its own.
TEST_F(AvvisiDiVisione, ARecipientsNoticeWithOurDevicesFieldsIsIgnored) {
  // The first three cases each add one field to the bare notice accepted in the test above; the
  // last names the contact's own photo.
  const B::Visione casi[] = {
      {"mia", peer, std::nullopt, 0, {}},
      {"mia", std::nullopt, "gruppo", 0, {}},
      {"mia", std::nullopt, std::nullopt, 1, {}},
      {"sua", peer, std::nullopt, 0, {"amica"}},
  };
  for (const auto& v : casi) {
    EXPECT_EQ(avviso(amica.address, v), std::optional<ClientEvent>{});
    EXPECT_FALSE(letta(mia)->message.a_vista->aperta);
    EXPECT_TRUE(rif(mia));
    EXPECT_TRUE(rif(sua));
  }
}

}  // namespace
}  // namespace qv::client::test
