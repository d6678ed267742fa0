/*
 * Checks when an uploaded attachment may leave the service. The fixture seals and uploads a file,
 * optionally writes the message row that names it, and stores a record of who has to collect it;
 * collection notices are then dispatched as if they came from a recipient's device. The blob goes
 * once both devices of the single recipient have collected it, and a file still named by a message
 * is first made sure of in the media folder. Notices from others, for unknown blobs or with two
 * recipients leave the blob alone.
 */
#include "qv/client/messaggi/righe.hpp"
#include "ricezione/dispaccio.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../invio/prova_invio.hpp"
#include "prova_dispaccio.hpp"
#include "qv/client/media.hpp"
#include "qv/client/client.hpp"
#include "invio/righe.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/servizio/ritiri.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using A = FollowUpAction;

// Our attachment, uploaded to the service and sent to one recipient in row `riga`.
struct Caricato {
  std::string id;
  protocol::SealedAttachment sigillato;
  std::int64_t riga = 0;
};

// Notices change the stored record, so the tests read it back after dispatching to see which
// devices were counted.
struct BlobRitirati : Dispaccio {
  // Without a row, no message names the blob.
  Caricato carica(const PariDiProva& a, std::string id, bool con_riga = true) {
    Caricato c{id, *protocol::seal_attachment(as_bytes("il contenuto del file"), "f.txt", "text/plain", id, std::nullopt),
               0};
    auto own = load_own_identity(engine());
    EXPECT_TRUE(corri(trasporto::upload_blob(*engine().net, id, own->address, own->keys.signing_seed,
                                             c.sigillato.ciphertext)));
    // Stays empty when no row is written, and is stored that way in the record; this is how a blob
    // without a message is set up.
    std::optional<std::int64_t> riga;
    if (con_riga) {
      const B corpo{testo("ecco")};
      const std::optional<protocol::AttachmentRef> allegato = c.sigillato.reference;
      c.riga = *write_sending_row(engine(), {a.indirizzo(), corpo, fresh_uuid_text(), allegato, store::kInviato}, false);
      riga = c.riga;
    }
    scrivi_record(id, protocol::Ritiri{{}, {protocol::address_to_text(a.indirizzo())}, riga});
    return c;
  }
  void scrivi_record(const std::string& id, const protocol::Ritiri& r) {
    const auto json = protocol::json::to_json(r);
    // ASSERT_TRUE returns from the function it stands in, so this helper has to be void.
    ASSERT_TRUE(store::set_ritiri(*engine().store.lock(), id, as_bytes(json)));
  }
  std::optional<protocol::Ritiri> record(const std::string& id) {
    auto letto = *store::ritiri_get(*engine().store.lock(), id);
    // No record is a valid answer: it is what remains after completion and for an id that was
    // never stored.
    if (!letto) return std::nullopt;
    return *protocol::json::from_json<protocol::Ritiri>(as_text(ByteView(*letto)));
  }
  std::expected<void, ClientError> ritirato(const PariDiProva& a, std::size_t dispositivo, const std::string& id) {
    return manda(a.indirizzo(), {A::Ritirato{id, a.dispositivi[dispositivo].party.device}});
  }
};

TEST_F(BlobRitirati, OnceEveryDeviceCollectedTheLocalCopyIsSecuredAndTheBlobDeleted) {
  // Both rounds share one client and one service, hence the different peers and blob ids.
  for (const bool copia_locale : {true, false}) {
    SCOPED_TRACE(copia_locale ? "with a local copy" : "without a local copy");
    auto& bea = pari(copia_locale ? "bea" : "bice", 2);
    const auto c = carica(bea, copia_locale ? "blob-a" : "blob-b");
    if (copia_locale) {
      ASSERT_TRUE(write_media_file_atomic(engine().media, c.id, c.sigillato.ciphertext));
    }

    ASSERT_TRUE(ritirato(bea, 0, c.id));
    // The same device reports twice and must be listed once; counted twice, it would complete a
    // recipient that has two devices.
    ASSERT_TRUE(ritirato(bea, 0, c.id));
    const std::string primo = bea.dispositivi[0].party.device.text();
    EXPECT_EQ(record(c.id), (protocol::Ritiri{{primo}, {protocol::address_to_text(bea.indirizzo())}, c.riga}));
    EXPECT_TRUE(servizio.stato().blob_tenuto(c.id));

    ASSERT_TRUE(ritirato(bea, 1, c.id));
    EXPECT_FALSE(record(c.id));
    EXPECT_FALSE(servizio.stato().blob_tenuto(c.id));
    // In the second round nothing was written to the media folder, so the bytes found here had to
    // be fetched before the blob was deleted.
    EXPECT_EQ(read_media_at(engine().media, c.id, 0, 1 << 20), c.sigillato.ciphertext);
  }
}

TEST_F(BlobRitirati, ANoticeForAnotherRecipientOrAnUnknownBlobChangesNothing) {
  auto& bea = pari("bea", 1);
  auto& carla = pari("carla", 1);
  const auto c = carica(bea, "blob-c");
  ASSERT_TRUE(ritirato(carla, 0, c.id));
  ASSERT_TRUE(ritirato(carla, 0, "sconosciuto"));
  EXPECT_EQ(record(c.id), (protocol::Ritiri{{}, {protocol::address_to_text(bea.indirizzo())}, c.riga}));
  EXPECT_FALSE(record("sconosciuto"));
  // Two recipients: never completed here.
  scrivi_record(c.id, protocol::Ritiri{{}, {protocol::address_to_text(bea.indirizzo()), "altro"}, c.riga});
  ASSERT_TRUE(ritirato(bea, 0, c.id));
  EXPECT_TRUE(servizio.stato().blob_tenuto(c.id));
  EXPECT_TRUE(record(c.id)->fatti.empty());
}

TEST_F(BlobRitirati, ABlobNoMessageNamesAnyMoreIsDeletedWithoutTouchingTheMedia) {
  auto& bea = pari("bea", 1);
  const auto c = carica(bea, "blob-d", false);
  ASSERT_TRUE(ritirato(bea, 0, c.id));
  EXPECT_FALSE(servizio.stato().blob_tenuto(c.id));
  // With no row to show the file, the client deletes the blob without fetching a local copy first.
  EXPECT_FALSE(media_file_exists(engine().media, c.id));
}

}  // namespace
}  // namespace qv::client::test
