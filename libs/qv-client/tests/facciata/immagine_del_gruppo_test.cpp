/*
 * Reads a group's picture starting from the group record in the store. The record names an
 * attachment, which is then fetched from the service and returned in the clear. A record that
 * gives no picture yields an empty success, while a picture that is named but cannot be fetched is
 * an error.
 */
#include "qv/client/facciata/immagine_del_gruppo.hpp"

#include <gtest/gtest.h>

#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

struct ImmagineDelGruppo : ServizioTest {
  ImmagineDelGruppo() { engine().media = media_store_new(cartella.path / "media"); }

  // Takes raw bytes, so a test can store records that serialize_group_info would not produce.
  void conserva(std::string_view id, ByteView record) {
    ASSERT_TRUE(store::group_put(*engine().store.lock(), id, record, 1));
  }
  void gruppo(std::string_view id, std::optional<protocol::AttachmentRef> image) {
    protocol::GroupInfo g;
    g.id = std::string(id);
    g.name = "gita";
    g.image = std::move(image);
    conserva(id, protocol::serialize_group_info(g));
  }

  TemporaryFolder cartella;
};

TEST_F(ImmagineDelGruppo, NoImageIsNothingRatherThanAnError) {
  gruppo("senza", std::nullopt);
  conserva("rotto", as_bytes("{\"id\":"));
  conserva("altro", as_bytes("[1,2]"));
  // In turn: no record, a record without image, JSON cut short, and JSON that is not an object.
  for (const char* id : {"mai visto", "senza", "rotto", "altro"}) {
    SCOPED_TRACE(id);
    auto r = group_image_plaintext(*client, id);
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_EQ(*r, std::nullopt);
  }
}

TEST_F(ImmagineDelGruppo, TheImageIsFetchedFromTheService) {
  Bytes foto(9'000);
  for (std::size_t i = 0; i < foto.size(); ++i) foto[i] = static_cast<std::uint8_t>(i * 31);
  gruppo("gita", caricata(foto));
  auto r = group_image_plaintext(*client, "gita");
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(*r, std::optional<Bytes>(foto));
}

TEST_F(ImmagineDelGruppo, AnImageTheServiceDoesNotHoldIsAnError) {
  protocol::AttachmentRef ref = caricata(Bytes(100, 7));
  // The upload is real and only the id is changed, so the failure comes from the lookup.
  ref.id = Uuid::random().text();
  gruppo("gita", ref);
  EXPECT_FALSE(group_image_plaintext(*client, "gita"));
}

}  // namespace
}  // namespace qv::client::test
