/*
 * Checks how the store finds the messages that name an attachment blob, from one parsed or sealed
 * body up to scans of the one-to-one and group tables, and how it finds an attachment already sent
 * to a peer. The fixture inserts sealed rows of chosen shapes, and the tests search them by blob
 * id. A body that opens but does not parse is treated differently by each search: listing its ids
 * gives none, the scans look for the id in its raw text, and the sent-attachment lookup fails.
 * Sweep joins the scan to the orphan queue to show which files survive.
 */
#include "qv/store/allegati/riferimenti.hpp"

#include <filesystem>
#include <fstream>

#include "qv/store/allegati/orfani.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using protocol::MessageBody;
using test::allegato;
using test::kAnna;
using test::kBruno;
using test::must;
using Ids = std::vector<std::string>;
using Set = std::set<std::string>;

MessageBody sticker(std::string id) { return MessageBody{MessageBody::Sticker{allegato(std::move(id)), std::nullopt}}; }
MessageBody file(std::string id) { return MessageBody{MessageBody::Attachment{"", allegato(std::move(id)), std::nullopt}}; }
MessageBody inoltrato(MessageBody inner) { return MessageBody{MessageBody::Inoltrato{std::move(inner)}}; }
MessageBody sync(MessageBody inner) {
  MessageBody::Sync s;
  s.inner = std::move(inner);
  return MessageBody{std::move(s)};
}
MessageBody testo(std::string text) {
  MessageBody::Text t;
  t.text = std::move(text);
  return MessageBody{std::move(t)};
}

// Without an image the preview still has its link and title but names no blob.
protocol::AnteprimaLink anteprima(std::optional<std::string> immagine) {
  protocol::AnteprimaLink a;
  a.url = "https://esempio.it";
  a.titolo = "t";
  if (immagine) a.immagine = allegato(*immagine);
  return a;
}

TEST(AttachmentIdsOfBody, EachReferencedBlobOnceInOrder) {
  // The expected ids follow a fixed order: attachment, view-once reference, preview image, then
  // the special body, as in "a", "v", "p", "c". An id named twice is listed at its first place,
  // and wrappers are followed inwards, so a forwarded sync of a sticker gives the sticker's id.
  struct Case {
    std::string_view name;
    std::optional<std::string> attachment;
    std::optional<std::string> a_vista_rif;
    std::optional<protocol::AnteprimaLink> preview;
    std::optional<MessageBody> speciale;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {}, {}},
      {"attachment and the same in the body", "a", {}, {}, file("a"), {"a"}},
      {"every part", "a", "v", anteprima("p"), MessageBody{MessageBody::Cronologia{allegato("c"), "k"}},
       {"a", "v", "p", "c"}},
      {"forwarded sync of a sticker", {}, {}, {}, inoltrato(sync(sticker("s"))), {"s"}},
      {"from an agent", {}, {}, {}, MessageBody{MessageBody::DaUnAgente{file("f")}}, {"f"}},
      {"preview without image", {}, {}, anteprima(std::nullopt), testo("ciao"), {}},
      {"forwarded text", {}, {}, {}, inoltrato(testo("x")), {}},
      {"view-once reference alone", {}, "v", {}, {}, {"v"}},
      {"reaction", {}, {}, {}, MessageBody{MessageBody::Reaction{"u", "x"}}, {}},
  };
  for (const auto& c : cases) {
    auto ref = [](const std::optional<std::string>& id) {
      return id ? std::optional(allegato(*id)) : std::nullopt;
    };
    EXPECT_EQ(attachment_ids_of_body(ref(c.attachment), ref(c.a_vista_rif), c.preview, c.speciale), c.ids) << c.name;
    // The aggregate takes the special body before the preview, the reverse of the call above; the
    // order of the ids must not change with it.
    protocol::SealedMessageAttachments refs{ref(c.attachment), ref(c.a_vista_rif), c.speciale, c.preview};
    EXPECT_EQ(attachment_ids_of_refs(refs), c.ids) << c.name;
  }
}

TEST(AttachmentIdsOfSealedBody, WhatDoesNotOpenOrParseNamesNothing) {
  Key32 key;
  key.fill(3);
  Key32 other;
  other.fill(4);
  protocol::SealedMessage m;
  m.peer = "p";
  m.body = "b";
  m.attachment = allegato("a");
  auto sealed = seal_blob(key, as_bytes(protocol::json::to_json(m)));
  EXPECT_EQ(attachment_ids_of_sealed_body(key, sealed), Ids{"a"});
  EXPECT_EQ(attachment_ids_of_sealed_body(other, sealed), Ids{});
  // The text contains "a", yet listing ids does not fall back to searching raw text as
  // attachment_refs_of_sealed does.
  EXPECT_EQ(attachment_ids_of_sealed_body(key, seal_blob(key, as_bytes("\"a\" non json"))), Ids{});
}

class RiferimentiTest : public test::OpenStoreTest {
 protected:
  // Returns the new row's id. Rows get increasing ids in the order of the calls, whatever at_ms
  // says, and some tests set the two against each other.
  std::int64_t peer_row(std::string_view peer, bool outgoing, const std::optional<std::string>& attachment,
                        std::optional<MessageBody> speciale = {}, std::int64_t at_ms = 1000) {
    protocol::SealedMessage m;
    m.peer = std::string(peer);
    m.body = "ciao";
    if (attachment) m.attachment = allegato(*attachment);
    m.speciale = std::move(speciale);
    return test::insert_sealed_message(s(), peer, m, outgoing, "inviato", at_ms);
  }

  // With no views left the message is stored without its reference, so the given id is dropped and
  // the row names no blob.
  std::int64_t view_once_row(std::string_view peer, std::string id, std::uint8_t rimaste) {
    protocol::SealedMessage m;
    m.peer = std::string(peer);
    m.body = "";
    m.a_vista = test::a_vista(2, rimaste);
    if (rimaste > 0) m.a_vista_rif = allegato(std::move(id));
    return test::insert_sealed_message(s(), peer, m, false, "ricevuto");
  }

  // Passing the same id twice makes one row with two references to it.
  std::int64_t group_row(std::string_view group_id, const std::optional<std::string>& attachment,
                         const std::optional<std::string>& a_vista_rif = {}) {
    protocol::SealedGroupMessage m;
    m.sender = std::string(kAnna);
    m.body = "";
    if (attachment) m.attachment = allegato(*attachment);
    if (a_vista_rif) {
      m.a_vista = test::a_vista(2, 1);
      m.a_vista_rif = allegato(*a_vista_rif);
    }
    return test::insert_sealed_group_message(s(), group_id, m, false, "ricevuto");
  }

  // A row whose body opens under the conversation key but is the given text.
  void raw_peer_row(std::string_view peer, std::string_view plaintext) {
    // Shares the conversation key with the peer's other rows, so the body opens and the failure
    // comes at parsing. The row is outgoing, which puts it within reach of the sent-attachment
    // lookup.
    auto key = must(scope_key_get_or_create(s(), KeyScope::peer(peer)));
    auto stmt = must(s().connection().prepare(
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 1, ?2, 1, 'inviato')"));
    stmt.bind_all(peer_idx_of(s(), peer), seal_blob(key.expose(), as_bytes(plaintext)));
    must(stmt.run());
  }

};

TEST_F(RiferimentiTest, UploadRecordPresence) {
  EXPECT_FALSE(must(count_caricamento(s(), "a")));
  // The record's presence under this key is what counts as an upload in progress.
  must(meta_put(s(), "caricamento:a", as_bytes("{}")));
  EXPECT_TRUE(must(count_caricamento(s(), "a")));
  EXPECT_FALSE(must(count_caricamento(s(), "")));
}

TEST_F(RiferimentiTest, ScanFindsTheCandidatesThatStoredMessagesName) {
  peer_row(kAnna, true, "a");
  peer_row(kBruno, false, std::nullopt, inoltrato(sync(sticker("s"))));
  view_once_row(kAnna, "v", 1);
  view_once_row(kAnna, "spento", 0);
  group_row("g", "gruppo-a");
  group_row("h", std::nullopt, "gruppo-v");
  // What this body names cannot be known, so an id found in its text counts as named. That is why
  // "testuale" is in the result, while "spento", whose row lost its reference, is not.
  raw_peer_row(kBruno, "non json che parla di testuale e di ''");
  EXPECT_EQ(must(attachment_refs_all(s(), {"a", "s", "v", "spento", "gruppo-a", "gruppo-v", "testuale", "", "x"})),
            (Set{"a", "gruppo-a", "gruppo-v", "s", "testuale", "v"}));
}

TEST_F(RiferimentiTest, EmptyCandidateSetReadsNoRow) {
  // With the table gone a read would fail, so the success below shows that no query ran; the last
  // call shows that one would fail.
  must(s().connection().exec("DROP TABLE messages"));
  EXPECT_EQ(must(attachment_refs_all(s(), {})), Set{});
  EXPECT_FALSE(attachment_refs_all(s(), {"a"}));
}

// The group table is read only while candidates are still missing.
TEST_F(RiferimentiTest, ScanEndsOnceEveryCandidateIsFound) {
  peer_row(kAnna, true, "a");
  peer_row(kAnna, true, "b");
  group_row("g", "c");
  EXPECT_EQ(must(attachment_refs_all(s(), {"c"})), Set{"c"});
  must(s().connection().exec("DROP TABLE group_messages"));
  EXPECT_EQ(must(attachment_refs_all(s(), {"a", "b"})), (Set{"a", "b"}));
  // "a" is found in the first table but "c" is not, so the scan goes on to the dropped group
  // table. The whole call then fails and does not return the partial set.
  auto failed = attachment_refs_all(s(), {"a", "c"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::Database);
}

TEST_F(RiferimentiTest, ErasedConversationsKeepNoBlobAlive) {
  peer_row(kAnna, true, "a");
  group_row("g", "b");
  // Without their keys these bodies no longer open. The scans take them as naming nothing and do
  // not fail, so an erased conversation cannot hold a blob back.
  must(scope_key_destroy(s(), KeyScope::peer(kAnna)));
  must(scope_key_destroy(s(), scope_gruppo("g")));
  EXPECT_EQ(must(attachment_refs_all(s(), {"a", "b"})), Set{});
  EXPECT_EQ(must(attachment_refs_scan(s(), "a")), std::vector<RiferimentoTrovato>{});
}

// What the orphan check does with the store's answers: a queued blob that no message names
// and no upload holds loses its server copy and its local file.
struct Sweep {
  // Ids whose server copy would be deleted, in queue order.
  Ids server_deletions;

  void run(Store& store, const std::filesystem::path& media) {
    auto queue = must(orphan_queue_read(store));
    // The whole queue is looked up in one scan, before anything is deleted.
    auto named = must(attachment_refs_all(store, Set(queue.begin(), queue.end())));
    for (const auto& id : queue) {
      // Either a message that names the blob or an upload record for it is enough to spare both
      // copies.
      if (named.contains(id) || must(count_caricamento(store, id))) continue;
      server_deletions.push_back(id);
      std::filesystem::remove(media / id);
    }
    // Spared ids leave the queue too: being checked, not being deleted, is what settles an entry.
    must(orphan_queue_remove(store, queue));
  }
};

TEST_F(RiferimentiTest, UnopenedViewOnceMediaSurvivesTheOrphanSweep) {
  auto media = folder_.path / "media";
  std::filesystem::create_directory(media);
  for (const auto* id : {"vista", "orfano", "spento"}) std::ofstream(media / id) << "x";
  view_once_row(kAnna, "vista", 1);
  // The message row exists but has no views left and so no reference; its file is swept like that
  // of a blob no message ever named.
  view_once_row(kAnna, "spento", 0);
  must(orphan_queue_add(s(), Ids{"vista", "orfano", "spento"}));

  Sweep sweep;
  sweep.run(s(), media);
  EXPECT_EQ(sweep.server_deletions, (Ids{"orfano", "spento"}));
  EXPECT_TRUE(std::filesystem::exists(media / "vista"));
  EXPECT_FALSE(std::filesystem::exists(media / "orfano"));
  EXPECT_EQ(must(orphan_queue_read(s())), Ids{});
}

// A hit with a reference comes from a parsed body; an empty hit means the id was merely seen in
// text that does not parse.
TEST(AttachmentRefsOfSealed, EveryMatchingReferenceOrAMatchInRawText) {
  Key32 key;
  key.fill(5);
  auto seal = [&](std::string_view text) { return seal_blob(key, as_bytes(text)); };
  protocol::SealedMessage both;
  both.peer = "p";
  both.body = "x";
  both.attachment = allegato("x");
  // The differing type tells the two hits apart: the attachment comes first, then the view-once
  // reference with the helper's default.
  both.attachment->mime = "video/mp4";
  both.a_vista_rif = allegato("x");
  protocol::SealedMessage in_text;
  in_text.peer = "p";
  in_text.body = "x";
  in_text.speciale = inoltrato(sticker("y"));

  auto hits = attachment_refs_of_sealed(key, seal(protocol::json::to_json(both)), "x");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]->mime, "video/mp4");
  EXPECT_EQ(hits[1]->mime, "image/jpeg");
  // The message text is "x", but in a body that parses just the references are compared, so it
  // gives no hit.
  EXPECT_EQ(attachment_refs_of_sealed(key, seal(protocol::json::to_json(in_text)), "x").size(), 0u);
  hits = attachment_refs_of_sealed(key, seal(protocol::json::to_json(in_text)), "y");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]->id, "y");
  hits = attachment_refs_of_sealed(key, seal("testo con x dentro"), "x");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], std::nullopt);
  EXPECT_TRUE(attachment_refs_of_sealed(key, seal("niente"), "x").empty());
  // A body that does not open gives no hit, unlike one that opens to unparseable text.
  EXPECT_TRUE(attachment_refs_of_sealed(key, Bytes(10, 0), "x").empty());
}

TEST_F(RiferimentiTest, WholeStoreScanListsOneToOneHitsThenGroupHits) {
  // Inserted first but listed last, and listed twice because its attachment and its view-once
  // reference both name "x". With one hit each from the rows of a and b, that makes four.
  auto g = group_row("g", "x", "x");
  auto a = peer_row(kAnna, true, "x");
  peer_row(kAnna, true, "y");
  auto b = peer_row(kBruno, false, std::nullopt, file("x"));
  auto hits = must(attachment_refs_scan(s(), "x"));
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].group, std::nullopt);
  EXPECT_EQ(hits[0].riga, a);
  EXPECT_EQ(hits[1].riga, b);
  EXPECT_EQ(hits[2], (RiferimentoTrovato{"g", g, allegato("x")}));
  EXPECT_EQ(hits[3].riga, g);
  EXPECT_EQ(must(attachment_refs_scan(s(), "nessuno")), std::vector<RiferimentoTrovato>{});
  must(s().connection().exec("DROP TABLE messages"));
  EXPECT_EQ(must(attachment_refs_scan(s(), "")), std::vector<RiferimentoTrovato>{});
}

TEST_F(RiferimentiTest, SentAttachmentIsTheNewestOutgoingUndeletedOne) {
  auto peer = test::address(kAnna);
  peer_row(kAnna, true, "x", {}, 10);
  // Newest means last inserted, not latest by time: this row wins with time 5 over the earlier one
  // with time 10. The rows added after it are passed over because they are incoming, deleted or
  // name another blob.
  auto newest = peer_row(kAnna, true, "x", {}, 5);
  peer_row(kAnna, false, "x", {}, 50);
  protocol::SealedMessage deleted;
  deleted.peer = std::string(kAnna);
  deleted.body = "";
  deleted.deleted = true;
  deleted.attachment = allegato("x");
  test::insert_sealed_message(s(), kAnna, deleted, true, "inviato", 99);
  peer_row(kAnna, true, "y", {}, 100);

  auto sent = must(sent_attachment_to_peer(s(), peer, "x"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->first.id, "x");
  EXPECT_EQ(sent->second, 5u);
  EXPECT_EQ(must(sent_attachment_ref_to_peer(s(), peer, "x")), allegato("x"));
  EXPECT_EQ(must(sent_attachment_to_peer(s(), peer, "z")), std::nullopt);
  EXPECT_EQ(must(sent_attachment_to_peer(s(), test::address(kBruno), "x")), std::nullopt);
  // The time is returned unsigned, so a negative stored value must come back as 0 and not wrap to
  // a huge number.
  auto stmt = must(s().connection().prepare("UPDATE messages SET at_ms = -7 WHERE id = ?1"));
  stmt.bind(1, newest);
  must(stmt.run());
  EXPECT_EQ(must(sent_attachment_to_peer(s(), peer, "x"))->second, 0u);

  // Once the key is gone the lookup answers that nothing was sent, without an error.
  must(scope_key_destroy(s(), KeyScope::peer(kAnna)));
  EXPECT_EQ(must(sent_attachment_to_peer(s(), peer, "x")), std::nullopt);
}

TEST_F(RiferimentiTest, SentAttachmentStopsAtARowThatDoesNotRead) {
  auto peer = test::address(kAnna);
  peer_row(kAnna, true, "x");
  // Inserted last, so the lookup meets it before the good row. It must report the failure and not
  // skip on to the older match, whereas the scans search such a body as raw text.
  raw_peer_row(kAnna, "non json");
  auto failed = sent_attachment_to_peer(s(), peer, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::Serialization);
}

}  // namespace
}  // namespace qv::store
