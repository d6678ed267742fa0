/*
 * Runs the follow-up actions of received messages against a real store and a test service, and
 * looks at what they leave behind. Tests hand an action and its sender's address to the
 * dispatcher, then inspect the local records, the outbox, the media folder, the service's blobs
 * and the messages recorded for our own devices. The actions cover collected attachments, messages
 * that a peer's device could not open, renewal of our profile photo, and announcements by our
 * other devices. Every fixture builds on one base that owns a temporary folder and runs the
 * dispatch to its end.
 */
#include "qv/client/ricezione/dispaccio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "../invio/prova_invio.hpp"
#include "qv/client/allegati/foto_profilo.hpp"
#include "qv/client/allegati/media.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti/miei_dispositivi.hpp"
#include "qv/client/dispositivi/fratelli.hpp"
#include "qv/client/invio/righe.hpp"
#include "qv/client/ricezione/seguito.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/servizio/ritiri.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "qv/trasporto/api/blob.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using A = FollowUpAction;

B::Text testo(std::string t) { return B::Text{std::move(t), std::nullopt, std::nullopt, {}, std::nullopt}; }

// Holds the folder in a base class of its own, because bases are built in the order they are
// listed and before any member of the derived class. The path is thus ready when the next base
// opens its store there, and the folder is destroyed after that base.
struct CartellaPrima {
  TemporaryFolder cartella;
};
// This client's own folder, so that attachments have a media folder to live in.
struct Dispaccio : CartellaPrima, InvioColServizio {
  Dispaccio() : InvioColServizio(cartella.path / "profilo.qvdb") {}

  // Runs the dispatch coroutine to completion, so its direct effects can be checked as soon as
  // this returns. The address is taken as the sender's.
  std::expected<void, ClientError> manda(const protocol::IdentityAddress& da, FollowUpAction azione) {
    return corri(dispatch_content(engine(), da, azione));
  }
};

// Our attachment, uploaded to the service and sent to one recipient in row `riga`.
struct Caricato {
  std::string id;
  protocol::SealedAttachment sigillato;
  // Stays 0 when the attachment was uploaded without a message row.
  std::int64_t riga = 0;
};

struct BlobRitirati : Dispaccio {
  // Without a row, no message names the blob.
  Caricato carica(const PariDiProva& a, std::string id, bool con_riga = true) {
    Caricato c{id, *protocol::seal_attachment(as_bytes("il contenuto del file"), "f.txt", "text/plain", id, std::nullopt),
               0};
    auto own = load_own_identity(engine());
    // A function that returns a value cannot use ASSERT_TRUE, so a failed upload is reported here
    // and the setup goes on.
    EXPECT_TRUE(corri(trasporto::upload_blob(*engine().net, id, own->address, own->keys.signing_seed,
                                             c.sigillato.ciphertext)));
    std::optional<std::int64_t> riga;
    if (con_riga) {
      const B corpo{testo("ecco")};
      const std::optional<protocol::AttachmentRef> allegato = c.sigillato.reference;
      // The row is written as already sent, with the sealed file's reference attached, so that a
      // message names the blob.
      c.riga = *write_sending_row(engine(), {a.indirizzo(), corpo, fresh_uuid_text(), allegato, store::kInviato}, false);
      riga = c.riga;
    }
    // Starts with no device having collected and one recipient awaited. The row is left empty, not
    // 0, when there is no message.
    scrivi_record(id, protocol::Ritiri{{}, {protocol::address_to_text(a.indirizzo())}, riga});
    return c;
  }
  void scrivi_record(const std::string& id, const protocol::Ritiri& r) {
    const auto json = protocol::json::to_json(r);
    ASSERT_TRUE(store::set_ritiri(*engine().store.lock(), id, as_bytes(json)));
  }
  std::optional<protocol::Ritiri> record(const std::string& id) {
    auto letto = *store::ritiri_get(*engine().store.lock(), id);
    // Keeps an absent record apart from an empty one: the tests expect the former after completion
    // and the latter after an ignored notice.
    if (!letto) return std::nullopt;
    return *protocol::json::from_json<protocol::Ritiri>(as_text(ByteView(*letto)));
  }
  std::expected<void, ClientError> ritirato(const PariDiProva& a, std::size_t dispositivo, const std::string& id) {
    // The device is chosen by its index among the peer's devices, while the sender is the peer's
    // account address.
    return manda(a.indirizzo(), {A::Ritirato{id, a.dispositivi[dispositivo].party.device}});
  }
};

TEST_F(BlobRitirati, OnceEveryDeviceCollectedTheLocalCopyIsSecuredAndTheBlobDeleted) {
  for (const bool copia_locale : {true, false}) {
    SCOPED_TRACE(copia_locale ? "with a local copy" : "without a local copy");
    // The fixture lives through both rounds, so each uses its own peer and blob id to keep the
    // first round's records out of the second.
    auto& bea = pari(copia_locale ? "bea" : "bice", 2);
    const auto c = carica(bea, copia_locale ? "blob-a" : "blob-b");
    if (copia_locale) {
      // The media folder holds the sealed bytes, not the plain text; the comparison at the end is
      // with the ciphertext too.
      ASSERT_TRUE(write_media_file_atomic(engine().media, c.id, c.sigillato.ciphertext));
    }

    ASSERT_TRUE(ritirato(bea, 0, c.id));
    // A repeated notice has to be harmless. With two devices expected, counting the first one
    // twice would delete the blob before the second had fetched it.
    ASSERT_TRUE(ritirato(bea, 0, c.id));
    const std::string primo = bea.dispositivi[0].party.device.text();
    EXPECT_EQ(record(c.id), (protocol::Ritiri{{primo}, {protocol::address_to_text(bea.indirizzo())}, c.riga}));
    EXPECT_TRUE(servizio.stato().blob_tenuto(c.id));

    // The last device outstanding completes the only recipient, which removes both the record and
    // the blob.
    ASSERT_TRUE(ritirato(bea, 1, c.id));
    EXPECT_FALSE(record(c.id));
    EXPECT_FALSE(servizio.stato().blob_tenuto(c.id));
    // Holds for both rounds: with a local copy the file is kept, without one it is fetched from
    // the service before the blob goes. The last argument is a read limit of 1,048,576 bytes, far
    // above the size of this file.
    EXPECT_EQ(read_media_at(engine().media, c.id, 0, 1 << 20), c.sigillato.ciphertext);
  }
}

TEST_F(BlobRitirati, ANoticeForAnotherRecipientOrAnUnknownBlobChangesNothing) {
  auto& bea = pari("bea", 1);
  auto& carla = pari("carla", 1);
  const auto c = carica(bea, "blob-c");
  // Carla is known and has a device, but the record awaits Bea, so her notice may neither mark a
  // device nor delete the blob.
  ASSERT_TRUE(ritirato(carla, 0, c.id));
  ASSERT_TRUE(ritirato(carla, 0, "sconosciuto"));
  EXPECT_EQ(record(c.id), (protocol::Ritiri{{}, {protocol::address_to_text(bea.indirizzo())}, c.riga}));
  // A notice for an unknown id must not create a record for it.
  EXPECT_FALSE(record("sconosciuto"));
  // Two recipients: never completed here.
  scrivi_record(c.id, protocol::Ritiri{{}, {protocol::address_to_text(bea.indirizzo()), "altro"}, c.riga});
  ASSERT_TRUE(ritirato(bea, 0, c.id));
  EXPECT_TRUE(servizio.stato().blob_tenuto(c.id));
  // Not even the device that reported is noted, although its owner is one of the two recipients.
  EXPECT_TRUE(record(c.id)->fatti.empty());
}

TEST_F(BlobRitirati, ABlobNoMessageNamesAnyMoreIsDeletedWithoutTouchingTheMedia) {
  auto& bea = pari("bea", 1);
  const auto c = carica(bea, "blob-d", false);
  // One notice is enough, as Bea has a single device; what differs from the other tests is that
  // the record has no row.
  ASSERT_TRUE(ritirato(bea, 0, c.id));
  EXPECT_FALSE(servizio.stato().blob_tenuto(c.id));
  EXPECT_FALSE(media_file_exists(engine().media, c.id));
}

using NonSiApre = Dispaccio;

TEST_F(NonSiApre, TheKeptCopiesGoOutOnceUnderNewClientIdsWithTheirUids) {
  auto& bea = pari("bea", 1);
  const Uuid device = bea.dispositivi[0].party.device;
  const std::vector<std::string> uids = {fresh_uuid_text(), fresh_uuid_text()};
  {
    // Puts the copies straight into the engine's map, under the device they were meant for. The
    // block ends the lock before the dispatch, which takes the copies from this same map.
    auto kept = engine().invio.kept_copies.lock();
    for (const auto& uid : uids) (*kept)[device].emplace_back(uid, B{testo("di nuovo " + uid)});
  }
  ASSERT_TRUE(manda(bea.indirizzo(), {A::NonSiApre{device}}));
  // Sends the same notice again to show that kept copies are used up by the first; otherwise the
  // outbox would hold four entries instead of two.
  ASSERT_TRUE(manda(bea.indirizzo(), {A::NonSiApre{device}}));

  std::set<std::string> client_ids;
  // Collected as a multiset so that a uid sent twice shows up as a difference. The client ids go
  // into a set, whose size equals the number of uids only if no id is shared.
  std::multiset<std::string> portati;
  const auto uscite = *store::outbox_list(*engine().store.lock());
  for (const auto& voce : uscite) {
    const auto uscita = *protocol::parse_uscita(voce.payload);
    const auto& socket = std::get<protocol::Uscita::Socket>(uscita.value);
    client_ids.insert(std::get<protocol::ClientFrame::Send>(socket.frame.value).client_id);
    portati.insert(*socket.uid);
  }
  EXPECT_EQ(portati, (std::multiset<std::string>(uids.begin(), uids.end())));
  EXPECT_EQ(client_ids.size(), uids.size());
  // A new client id lets the service take the copy as a new send, while the uid still tells the
  // recipient which message it is.
  for (const auto& uid : uids) EXPECT_FALSE(client_ids.contains(uid));

  // The client stays offline until here, so that the queued entries could be read before being
  // sent.
  connetti();
  ASSERT_TRUE(aspetta([&] { return *store::outbox_count(*engine().store.lock()) == 0; }));
  raccogli_consegne(bea);
  // Each uid reached the device exactly once, which checks the delivery as well as the queue.
  EXPECT_EQ(bea.ricevuti, (std::map<std::string, std::size_t>{{uids[0], 1}, {uids[1], 1}}));
}

TEST_F(NonSiApre, ADeviceWithNothingKeptGetsNothing) {
  auto& bea = pari("bea", 1);
  ASSERT_TRUE(manda(bea.indirizzo(), {A::NonSiApre{bea.dispositivi[0].party.device}}));
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
}

// Our profile photo, stored as the photo area keeps it, and a contact we have written to.
struct FotoPerIlPari : Dispaccio {
  void foto(std::int64_t eta_ms, bool ruota, std::string visibile_a) {
    // A plain grey square of 16 by 16 pixels, three bytes each; it goes through the client's own
    // conversion to become a photo that can be stored.
    const auto jpeg = *profile_photo_from_pixels(ImmagineRgb{16, 16, Bytes(16 * 16 * 3, 0x80)});
    auto st = engine().store.lock();
    auto profilo = *store::load_profilo(*st);
    protocol::AttachmentRef vecchia{};
    vecchia.id = "foto-vecchia";
    profilo.foto = vecchia;
    profilo.foto_versione = 3;
    profilo.foto_visibile_a = std::move(visibile_a);
    protocol::StatoMiaFoto stato{};
    // Goes through a signed type because the age may be negative: the clock minus -1000 is one
    // second ahead of now.
    stato.caricata_ms = static_cast<std::uint64_t>(static_cast<std::int64_t>(orologio->unix_ms()) - eta_ms);
    stato.ruota_dovuta = ruota;
    // Profile, image and upload state are saved in one transaction, so the store never holds the
    // new upload time with the old profile.
    ASSERT_TRUE(store::in_write_transaction(*st, [&](store::Store& s) {
      return store::profilo_save(s, profilo, ByteView(jpeg), stato);
    }));
  }
};

TEST_F(FotoPerIlPari, AStaleUploadIsRenewedForAContactThatMaySeeIt) {
  auto& bea = pari("bea", 1);
  chiave_di_accesso(bea);
  ASSERT_TRUE(scrivi(bea, "ciao"));
  connetti();
  // 25 days of 86,400,000 milliseconds make 2,160,000,000. The limit itself still counts as fresh;
  // one millisecond more does not.
  constexpr std::int64_t kVenticinqueGiorni = 2'160'000'000;
  const struct {
    const char* name;
    std::int64_t eta_ms;
    bool ruota;
    std::uint64_t versione;
    std::string visibile_a;
    bool rinnova;
  } cases[] = {
      {"uploaded exactly 25 days ago", kVenticinqueGiorni, false, 3, "contatti", false},
      {"one millisecond older", kVenticinqueGiorni + 1, false, 3, "contatti", true},
      {"uploaded in the future", -1000, false, 3, "contatti", true},
      {"fresh, but its rotation is due", 1000, true, 3, "contatti", true},
      {"an older version asked for", kVenticinqueGiorni + 1, false, 2, "contatti", false},
      {"a photo nobody may see", kVenticinqueGiorni + 1, false, 3, "nessuno", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the whole photo state again, which undoes a renewal made by the previous case and
    // puts the version back to 3.
    foto(c.eta_ms, c.ruota, c.visibile_a);
    const auto blob_prima = servizio.stato().blob_tenuti();
    // Counted before the request, since the mailbox keeps the deliveries of earlier cases.
    const auto consegne_prima = servizio.stato().casella_di(bea.indirizzo(), bea.dispositivi[0].party.device).size();
    ASSERT_TRUE(manda(bea.indirizzo(), {A::FotoDaRinnovare{c.versione}}));
    EXPECT_EQ(servizio.stato().blob_tenuti() > blob_prima, c.rinnova);
    // The message that carries the renewed photo.
    if (c.rinnova) {
      // The delivery can arrive after the dispatch has returned, so it is waited for, whereas the
      // blob is expected at once.
      EXPECT_TRUE(aspetta([&] {
        return servizio.stato().casella_di(bea.indirizzo(), bea.dispositivi[0].party.device).size() > consegne_prima;
      }));
    }
  }
}

TEST_F(FotoPerIlPari, NoOneButAContactIsAnswered) {
  foto(2'160'000'001, false, "contatti");
  // A random address that has no contact entry. Version, age and audience would all allow a
  // renewal.
  const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), Uuid::random()};
  ASSERT_TRUE(manda(sconosciuto, {A::FotoDaRinnovare{3}}));
  EXPECT_EQ(servizio.stato().blob_tenuti(), 0U);
}

// Keeps what would go to our own devices; every copy reaches its target.
struct MieiDiProva final : OwnDevicesSender {
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody body, std::optional<Uuid> target) override {
    mandati.emplace_back(std::move(body), target);
    // The empty target is kept as it came, because the tests use it to tell the refresh's messages
    // from replies.
    co_return std::vector<Uuid>{target.value_or(Uuid{})};
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  std::vector<std::pair<protocol::MessageBody, std::optional<Uuid>>> mandati;
};

struct QuestoDispositivo : Dispaccio {
  // The announcing device is one of ours at the service, so the list's refresh finds the
  // siblings it already told.
  QuestoDispositivo() {
    engine().own_devices = miei;
    Party altro(rng, protocol::RealmId::public_realm());
    std::vector<protocol::DeviceEntry> voci{{io.device, io.public_keys(), "pc", 1000, std::nullopt, 0, 0},
                                            {fratello, altro.public_keys(), "telefono", 1000, std::nullopt, 0, 0}};
    // The list is signed with our own identity's seed, as it stands for our account's list at the
    // service.
    servizio.stato().imponi_elenco(
        protocol::sign_device_list(io.address, 2, std::move(voci), 1002, io.identity.signing_seed));
  }
  std::expected<void, ClientError> annuncio(bool rispondi) {
    // The sender is our own address, and the action names the sibling as the announcing device.
    return manda(io.address, {A::QuestoDispositivo{fratello, rispondi, false}});
  }
  std::shared_ptr<MieiDiProva> miei = std::make_shared<MieiDiProva>();
  Uuid fratello = Uuid::random();
  const protocol::InfoDispositivo nostra{"pc", "scrivania"};
};

TEST_F(QuestoDispositivo, WeAnswerTheAnnouncingDeviceAloneAndAlwaysRefreshOurList) {
  // Whatever the refresh answers is the arm's answer once nothing else failed.
  const auto rinfresco = corri(sync_own_devices(engine()));
  // Cases build on each other: once stored, our description remains, so the one that needs it
  // absent comes first.
  const struct {
    const char* name;
    bool descritto;
    bool rispondi;
    bool manda;
  } cases[] = {
      {"asked, without a description of our own", false, true, false},
      {"not asked to answer", true, false, false},
      {"asked, with a description", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    miei->mandati.clear();
    {
      auto st = engine().store.lock();
      if (c.descritto) {
        ASSERT_TRUE(store::questo_dispositivo_put(*st, nostra));
      }
    }
    EXPECT_EQ(annuncio(c.rispondi), rinfresco);
    // The answer goes to the announcing device alone; the refresh tells every sibling at once.
    std::vector<std::pair<protocol::MessageBody, std::optional<Uuid>>> risposte;
    // Drops the refresh's messages, which have no target, and leaves the replies to the sibling.
    std::ranges::copy_if(miei->mandati, std::back_inserter(risposte), [](const auto& m) { return m.second.has_value(); });
    ASSERT_EQ(risposte.size(), c.manda ? 1U : 0U);
    if (c.manda) {
      EXPECT_EQ(risposte[0].second, fratello);
      EXPECT_EQ(risposte[0].first, (B{B::QuestoDispositivo{nostra.tipo, nostra.modello, std::uint64_t{0}}}));
    }
  }
}

TEST_F(QuestoDispositivo, OnlyTheSameAnnouncedDescriptionLearnsWhoGotIt) {
  {
    auto st = engine().store.lock();
    ASSERT_TRUE(store::questo_dispositivo_put(*st, nostra));
    // Starts with an empty list of informed devices, so that the sibling's id can only have been
    // added by the reply.
    ASSERT_TRUE(store::dispositivo_annunciato_put(*st, nostra, {}));
  }
  (void)annuncio(true);
  auto annunciato = *store::dispositivo_annunciato_get(*engine().store.lock());
  ASSERT_TRUE(annunciato);
  EXPECT_EQ(annunciato->second, std::vector<std::string>{fratello.text()});

  // An older description is not extended by the answer; the refresh then tells the current one.
  const protocol::InfoDispositivo vecchia{"pc", "altro"};
  // The model differs from ours, so adding the sibling here would claim that it was told an
  // outdated description.
  ASSERT_TRUE(store::dispositivo_annunciato_put(*engine().store.lock(), vecchia, {}));
  (void)annuncio(true);
  annunciato = *store::dispositivo_annunciato_get(*engine().store.lock());
  ASSERT_TRUE(annunciato);
  // Checks the description alone: the refresh has put the current one in place of the old.
  EXPECT_EQ(annunciato->first, nostra);
}

}  // namespace
}  // namespace qv::client::test
