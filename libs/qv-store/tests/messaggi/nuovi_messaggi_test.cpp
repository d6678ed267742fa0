/*
 * Exercises how store_message turns a NewMessage into a stored row, and some smaller operations on
 * rows: system lines, archive recipients, giving up a queued message. The fixture builds messages
 * with message and call, stores them with put at a fixed clock and opens them again with read, so
 * that a test compares what went in with what the row holds. Many tests concern calls, where one
 * call can arrive as several rows: they follow the row's state, its register entry and the call
 * log page to see which row stands for the call.
 */
#include "qv/store/messaggi/nuovi_messaggi.hpp"

#include "qv/protocol/chiamate/chiamate_tolte.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"
#include "qv/store/base/meta_json.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

using Come = protocol::FineChiamata::Come;

constexpr std::uint64_t kDay = 86'400'000;
// Fixed clock, in milliseconds, that put hands to store_message, so no outcome depends on the real
// time.
constexpr std::uint64_t kNow = 1'700'000'000'000;

class NuoviMessaggiTest : public StoreTest {
 protected:
  protocol::IdentityAddress anna = address(kAnna);
  void SetUp() override {
    StoreTest::SetUp();
    opened_.emplace(open());
  }
  Store& store() { return *opened_; }
  // Filled in SetUp after the base class has done its own, hence the optional. The accessor
  // dereferences it unchecked and must not be used earlier.
  std::optional<Store> opened_;

  // Messages built here share the peer anna and the uid "u1" unless a test changes them, so
  // several rows of one test can have the same uid.
  NewMessage message(bool outgoing, std::string_view state, std::uint64_t at_ms = kNow) {
    NewMessage m;
    m.peer = anna;
    m.outgoing = outgoing;
    m.at_ms = at_ms;
    m.state = std::string(state);
    m.body = "ciao";
    m.uid = "u1";
    return m;
  }
  NewMessage call(bool outgoing, std::string_view state, Come come, std::uint64_t at_ms = kNow,
                  std::string call_id = "c1") {
    auto m = message(outgoing, state, at_ms);
    // The counterpart placed the call when it wrote the message; this account when it did.
    m.speciale = fine_chiamata(std::move(call_id), come, come == Come::Parlata ? std::optional<std::uint32_t>(30) : std::nullopt);
    return m;
  }
  // The clock stays at kNow whatever the message's at_ms, so tests move a message in time, not the
  // present. The result is the row id, or 0 when the message was deliberately not stored.
  std::int64_t put(const NewMessage& m, StoreMessageFlags flags = {}) { return must(store_message(store(), m, flags, kNow)); }
  StoredMessage read(std::int64_t id) {
    auto got = must(get_message(store(), id));
    if (!got) throw std::runtime_error("riga assente");
    return *got;
  }
  // The register entry's non_vista, or none without an entry.
  std::optional<bool> register_entry(std::int64_t id) {
    // Mind the three answers when comparing: EXPECT_FALSE(register_entry(id)) asks for no entry at
    // all, while EXPECT_EQ(register_entry(id), false) asks for an entry that exists and is already
    // seen.
    auto stmt = must(store().connection().prepare("SELECT non_vista FROM registro_chiamate WHERE id = ?1"));
    stmt.bind(1, id);
    if (!must(stmt.step())) return std::nullopt;
    return must(stmt.i64(0)) != 0;
  }
};

protocol::AttachmentRef timed(std::uint64_t until, std::string mime = "image/jpeg") {
  auto a = allegato("t1");
  a.scade_alle_ms = until;
  a.mime = std::move(mime);
  return a;
}

TEST_F(NuoviMessaggiTest, TimedAttachmentsKeepTheirTimeCutOrExpire) {
  struct Case {
    const char* name;
    std::uint64_t at_ms;
    std::uint64_t until;
    std::string mime;
    bool expired;
    std::uint64_t stored_until;
    protocol::GenereATempo genere;
  };
  // Thirty days are cut to 608'400'000 ms past kNow, which is 169 hours, or seven days and one
  // hour. An end equal to the message's own time already counts as expired; one millisecond later
  // does not. The genre follows the mime type: video, image, and File for the PDF.
  const Case cases[] = {
      {"an hour ahead", kNow, kNow + 3'600'000, "video/mp4", false, kNow + 3'600'000, protocol::GenereATempo::Video},
      {"thirty days are cut", kNow, kNow + 30 * kDay, "image/png", false, kNow + 608'400'000, protocol::GenereATempo::Foto},
      {"already over", kNow, kNow - 1, "application/pdf", true, kNow - 1, protocol::GenereATempo::File},
      {"ends before its message", kNow - 10, kNow - 20, "image/png", true, kNow - 20, protocol::GenereATempo::Foto},
      // A message from the future is judged against its own time.
      {"future message", kNow + kDay, kNow + kDay, "image/png", true, kNow + kDay, protocol::GenereATempo::Foto},
      {"future message, later end", kNow + kDay, kNow + kDay + 1, "image/png", false, kNow + kDay + 1,
       protocol::GenereATempo::Foto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = message(false, kRicevuto, c.at_ms);
    m.attachment = timed(c.until, c.mime);
    protocol::AnteprimaLink preview;
    preview.url = "https://example.org";
    m.anteprima = preview;
    auto got = read(put(m)).message;
    ASSERT_TRUE(got.a_tempo);
    EXPECT_EQ(*got.a_tempo, (protocol::ATempo{c.stored_until, c.genere, c.expired}));
    // Expiry takes the preview and the text along with the attachment, but a_tempo stays, so the
    // row still tells what kind of file it had and when it ended.
    EXPECT_EQ(got.attachment.has_value(), !c.expired);
    EXPECT_EQ(got.anteprima.has_value(), !c.expired);
    EXPECT_EQ(got.body, c.expired ? "" : "ciao");
    // The cut time has to be written into the reference as well, or it would disagree with
    // a_tempo.
    if (got.attachment) {
      EXPECT_EQ(got.attachment->scade_alle_ms, c.stored_until);
    }
  }
}

TEST_F(NuoviMessaggiTest, ViewOnceAttachmentsBecomeAViewOncePart) {
  struct Case {
    const char* name;
    bool outgoing;
    std::uint8_t visioni;
    std::string mime;
    std::string key;
    protocol::AVista expected;
  };
  // The number of views is held between 1 and 3: 0 becomes 1 and 7 becomes 3. An outgoing row
  // starts with 0 left out of its 2. The video mark ignores case, so VIDEO/MP4 has it, but it
  // needs more than the bare word "video".
  const Case cases[] = {
      {"zero views give one", false, 0, "image/png", "k", {1, 1, false, false, false}},
      {"seven views give three", false, 7, "VIDEO/MP4", "k", {3, 3, true, false, false}},
      {"outgoing has none left", true, 2, "video/webm", "k", {2, 0, true, true, false}},
      {"the word alone is no video", false, 1, "video", "", {1, 1, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = message(c.outgoing, c.outgoing ? kInCoda : kRicevuto);
    auto a = allegato("v1");
    a.visioni = c.visioni;
    a.mime = c.mime;
    a.key = c.key;
    m.attachment = a;
    auto got = read(put(m)).message;
    EXPECT_EQ(got.a_vista, c.expected);
    // The reference moves out of attachment into a_vista_rif, and is kept there only if it has a
    // key.
    EXPECT_FALSE(got.attachment);
    EXPECT_EQ(got.a_vista_rif.has_value(), !c.key.empty());
    if (got.a_vista_rif) {
      EXPECT_EQ(got.a_vista_rif->id, "v1");
    }
    EXPECT_TRUE(got.a_vista_aperte.empty());
  }
}

TEST_F(NuoviMessaggiTest, OnlyARowStoredBeingSentIsMarkedWithoutACopyOut) {
  auto sending = put(message(true, kInInvio));
  auto queued = put(message(true, kInCoda));
  // Has the same state as the marked row but is incoming, which shows that the mark needs both the
  // direction and the state.
  auto incoming = put(message(false, kInInvio));
  EXPECT_TRUE(must(senza_frame_has(store(), 0, sending)));
  EXPECT_FALSE(must(senza_frame_has(store(), 0, queued)));
  EXPECT_FALSE(must(senza_frame_has(store(), 0, incoming)));
  auto stored = read(sending);
  EXPECT_EQ(stored.state, kInInvio);
  EXPECT_TRUE(stored.outgoing);
  EXPECT_EQ(stored.at_ms, static_cast<std::int64_t>(kNow));
  EXPECT_EQ(stored.message.peer, kAnna);
  EXPECT_FALSE(stored.message.edited);
}

TEST_F(NuoviMessaggiTest, BlankImportStoresTheSkeletonOfADeletedMessage) {
  auto m = message(false, kRicevuto);
  m.attachment = timed(kNow + kDay);
  m.reply_to = "u0";
  // With both flags set blanking wins, so edited ends up false. The timed attachment leaves no
  // a_tempo either, unlike one that merely expired.
  auto got = read(put(m, {.blank = true, .edited = true})).message;
  EXPECT_TRUE(got.deleted);
  EXPECT_FALSE(got.edited);
  EXPECT_EQ(got.body, "");
  EXPECT_FALSE(got.attachment);
  EXPECT_FALSE(got.a_tempo);
  EXPECT_FALSE(got.reply_to);
  EXPECT_EQ(got.uid, "u1");
  EXPECT_TRUE(read(put(message(false, kRicevuto), {.edited = true})).message.edited);

  // Without the blank flag this missed call would get a register entry; a deleted one must not
  // show up in the call log.
  auto blank_call = put(call(false, kRicevuto, Come::SenzaRisposta), {.blank = true});
  EXPECT_FALSE(register_entry(blank_call));
}

TEST_F(NuoviMessaggiTest, CallRowsGetTheirStateAndRegisterEntry) {
  struct Case {
    const char* name;
    bool outgoing;
    std::string_view requested;
    Come come;
    bool skip_removed_check;
    std::string_view state;
    bool non_vista;
  };
  // Incoming calls that were not missed turn from kRicevuto into kRigaDiChiamata, while a missed
  // one asked for as kRigaDiChiamata becomes kRicevuto. Outgoing ones asked for as a call row or a
  // duplicate become kInviato. The other states are kept. Only an incoming missed call starts
  // unseen, and skip_removed_check makes even that one seen.
  const Case cases[] = {
      {"incoming missed asked as a call row", false, kRigaDiChiamata, Come::SenzaRisposta, false, kRicevuto, true},
      {"incoming missed keeps another state", false, kConsegnato, Come::SenzaRisposta, false, kConsegnato, true},
      {"incoming answered", false, kRicevuto, Come::Parlata, false, kRigaDiChiamata, false},
      {"incoming failed", false, kRicevuto, Come::NonRiuscita, false, kRigaDiChiamata, false},
      {"outgoing asked as a call row", true, kRigaDiChiamata, Come::SenzaRisposta, false, kInviato, false},
      {"outgoing asked as a duplicate", true, kChiamataDoppia, Come::Parlata, false, kInviato, false},
      {"outgoing keeps another state", true, kInInvio, Come::Parlata, false, kInInvio, false},
      {"restored missed call is seen", false, kRicevuto, Come::SenzaRisposta, true, kRicevuto, false},
  };
  std::uint64_t at = kNow;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten days and a fresh call id per case keep any row from being taken for a second record of
    // an earlier call, which would change its state to kChiamataDoppia.
    at += 10 * kDay;
    auto id = put(call(c.outgoing, c.requested, c.come, at, fmt::format("c{}", ++n)), {.skip_removed_check = c.skip_removed_check});
    EXPECT_EQ(read(id).state, c.state);
    EXPECT_EQ(register_entry(id), c.non_vista);
  }
  // A forwarded call end is not a call of this conversation: it keeps the state it came with and
  // gets no register entry.
  auto forwarded = call(false, kRicevuto, Come::SenzaRisposta, at + 10 * kDay, "inoltrata");
  forwarded.forwarded = true;
  auto id = put(forwarded);
  EXPECT_EQ(read(id).state, kRicevuto);
  EXPECT_FALSE(register_entry(id));
}

TEST_F(NuoviMessaggiTest, ACallRemovedFromTheRegisterWithinADayIsNotStoredAgain) {
  // The removal names the conversation by its blind index in hex, the call id and a time. The
  // window around that time includes both ends: kNow + kDay and kNow - kDay are refused with 0,
  // one millisecond more is stored, and so is another call id at the very same time.
  protocol::ChiamateTolte tolte{{{peer_idx_of(store(), kAnna).hex(), "c1", kNow}}};
  must(meta_put(store(), "registro_tolte_v1", as_bytes(protocol::json::to_json(tolte))));
  auto count = [&] { return query_i64(store().connection(), "SELECT COUNT(*) FROM messages"); };
  EXPECT_EQ(put(call(false, kRicevuto, Come::SenzaRisposta, kNow + kDay)), 0);
  EXPECT_EQ(put(call(false, kRicevuto, Come::SenzaRisposta, kNow - kDay)), 0);
  EXPECT_EQ(count(), 0);
  EXPECT_NE(put(call(false, kRicevuto, Come::SenzaRisposta, kNow + kDay + 1)), 0);
  EXPECT_NE(put(call(false, kRicevuto, Come::SenzaRisposta, kNow, "c2")), 0);
  // A restore passes over the removal list, and its missed call enters the register as already
  // seen.
  auto restored = put(call(false, kRicevuto, Come::SenzaRisposta, kNow + 5), {.skip_removed_check = true});
  EXPECT_NE(restored, 0);
  EXPECT_EQ(register_entry(restored), false);
  // Three rows in all: the one past the window, the one with call id c2 and the restored one. The
  // two refused calls left nothing behind.
  EXPECT_EQ(count(), 3);

  // A removal list that does not parse must not stop calls from being stored.
  must(meta_put(store(), "registro_tolte_v1", as_bytes("non json")));
  EXPECT_NE(put(call(false, kRicevuto, Come::SenzaRisposta, kNow - kDay, "c3")), 0);
}

TEST_F(NuoviMessaggiTest, ASecondRowOfOneCallIsHiddenOrHidesTheOutgoingOne) {
  // This account's row of the call, then the counterpart's record of it.
  auto own = put(call(true, kInviato, Come::SenzaRisposta, kNow));
  // Storing this row also rewrites the earlier one: the incoming record takes over and the
  // outgoing row, stored as kInviato, becomes kChiamataDoppia.
  auto theirs = put(call(false, kRicevuto, Come::SenzaRisposta, kNow + 1000));
  EXPECT_EQ(read(own).state, kChiamataDoppia);
  EXPECT_EQ(read(theirs).state, kRicevuto);
  // The outgoing row's entry was seen, so the row that replaces it is not unseen either.
  EXPECT_EQ(register_entry(theirs), false);

  // Between two incoming rows the first stays and the later one is hidden. The hidden entry is
  // marked seen, so the call counts as unseen once, not twice.
  auto first = put(call(false, kRicevuto, Come::SenzaRisposta, kNow, "c2"));
  auto again = put(call(false, kRicevuto, Come::SenzaRisposta, kNow + 5, "c2"));
  EXPECT_EQ(read(first).state, kRicevuto);
  EXPECT_EQ(register_entry(first), true);
  EXPECT_EQ(read(again).state, kChiamataDoppia);
  EXPECT_EQ(register_entry(again), false);

  // Coming after an incoming row, the outgoing one is hidden itself, even with the outcome
  // Parlata. The next test has the case where it is shown instead.
  auto out_again = put(call(true, kInviato, Come::Parlata, kNow + 6, "c2"));
  EXPECT_EQ(read(out_again).state, kChiamataDoppia);
}

// Anna called; this account's record of the call and hers come in either order. Hers takes the
// place of this account's, unless she files as missed a call answered here (she hung up before she
// learnt of the answer): then the call log shows this account's, neither missed nor unseen.
TEST_F(NuoviMessaggiTest, TheCounterpartsRecordNeverFilesAsMissedACallAnsweredHere) {
  using Esito = protocol::EsitoLocale;
  struct CasoDelRegistro {
    const char* name;
    Come mine;
    Come hers;
    bool mine_shown;
    Esito shown;
    std::uint64_t unseen;
  };
  // The exception is narrow: this account's record is shown only where hers says SenzaRisposta and
  // its own does not. In the fourth case hers is shown as NonRiuscita even over Parlata here. Only
  // when both say SenzaRisposta is the call Persa and unseen.
  const CasoDelRegistro cases[] = {
      {"answered here, not connected; missed at hers", Come::NonRiuscita, Come::SenzaRisposta, true, Esito::NonRiuscita, 0},
      {"answered here, talked; missed at hers", Come::Parlata, Come::SenzaRisposta, true, Esito::Parlata, 0},
      {"answered here, not connected; talked at hers", Come::NonRiuscita, Come::Parlata, false, Esito::Parlata, 0},
      {"answered here; failed at hers", Come::Parlata, Come::NonRiuscita, false, Esito::NonRiuscita, 0},
      {"missed here and at hers", Come::SenzaRisposta, Come::SenzaRisposta, false, Esito::Persa, 1},
  };
  // The writer placed the call in hers, not in this account's.
  const auto record = [&](bool outgoing, Come come, std::uint64_t at_ms, std::string call_id) {
    auto m = message(outgoing, outgoing ? kInviato : kRicevuto, at_ms);
    protocol::MessageBody::Text text;
    text.text = "chiamata";
    text.chiamata = protocol::FineChiamata{std::move(call_id), come,
                                           come == Come::Parlata ? std::optional<std::uint32_t>(30) : std::nullopt, false,
                                           !outgoing};
    m.speciale = protocol::MessageBody{text};
    return m;
  };
  std::uint64_t at = kNow;
  int n = 0;
  for (const auto& c : cases) {
    // Both orders must end the same, so the choice cannot depend on which record was stored first.
    for (bool mine_first : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {} first", c.name, mine_first ? "mine" : "hers"));
      // Clears what earlier rounds left unseen, so the count below covers this call alone.
      // Otherwise the second round of the last case would find 2 instead of 1.
      must(call_register_mark_seen(store()));
      // Moving forward each round makes the current call the newest, which is why it is looked for
      // at page[0].
      at += 10 * kDay;
      const auto call_id = fmt::format("r{}", ++n);
      auto mine = record(true, c.mine, at, call_id);
      auto hers = record(false, c.hers, at + 1000, call_id);
      put(mine_first ? mine : hers);
      put(mine_first ? hers : mine);
      // The call shows once, newest, in the one record that stands for it.
      auto page = must(call_register_page(store(), {std::string(kAnna)}, 2, std::nullopt));
      ASSERT_FALSE(page.empty());
      EXPECT_EQ(page[0].call.call_id, call_id);
      // A second line on the page may only be a call of an earlier round; the same id again would
      // mean that both records are shown.
      if (page.size() > 1) {
        EXPECT_NE(page[1].call.call_id, call_id);
      }
      EXPECT_EQ(page[0].outgoing, c.mine_shown);
      EXPECT_EQ(page[0].call.esito, c.shown);
      // Her record says that its writer placed the call. The page has to turn this round to the
      // reader's side, so the answer is false whichever record is shown.
      EXPECT_FALSE(page[0].call.ho_chiamato_io);
      EXPECT_EQ(must(call_register_unseen_count(store(), {std::string(kAnna)})), c.unseen);
    }
  }
}

TEST_F(NuoviMessaggiTest, EarlierRowsThatDoNotCountAsTheSameCall) {
  struct Case {
    const char* name;
    std::uint64_t earlier_at;
    bool deleted;
    bool forwarded;
  };
  // Each row breaks one condition for being the same call: the first lies one millisecond outside
  // the day, the others are recent but deleted or forwarded. The new call must then keep its state
  // instead of being hidden.
  const Case cases[] = {
      {"more than a day before", kNow - kDay - 1, false, false},
      {"deleted", kNow - 5, true, false},
      {"forwarded", kNow - 5, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call_id = fmt::format("x{}", ++n);
    // Uses the row helper instead of put, since the earlier row has to be stored as already
    // deleted or forwarded.
    insert_message(store(), kAnna,
                   {.outgoing = false, .state = kRicevuto, .at_ms = static_cast<std::int64_t>(c.earlier_at),
                    .speciale = fine_chiamata(call_id), .deleted = c.deleted, .forwarded = c.forwarded});
    auto id = put(call(false, kRicevuto, Come::SenzaRisposta, kNow, call_id));
    EXPECT_EQ(read(id).state, kRicevuto);
  }
  // Beyond the 200 newest rows of the window.
  insert_message(store(), kAnna, {.outgoing = false, .state = kRicevuto, .at_ms = static_cast<std::int64_t>(kNow - 10),
                                .speciale = fine_chiamata("lontana")});
  // These 200 rows at kNow - 5 are all newer than the call at kNow - 10, which makes it the 201st
  // going back, just out of reach of the search. One transaction spares a commit per row.
  must(in_write_transaction(store(), [&](Store& s) -> Result<void> {
    for (int i = 0; i < 200; ++i) insert_message(s, kAnna, {.outgoing = false, .state = kRicevuto, .at_ms = static_cast<std::int64_t>(kNow - 5)});
    return {};
  }));
  EXPECT_EQ(read(put(call(false, kRicevuto, Come::SenzaRisposta, kNow, "lontana"))).state, kRicevuto);
}

TEST_F(NuoviMessaggiTest, SystemRowsAreIncomingLinesWithoutText) {
  protocol::RigaDiSistema riga{protocol::RigaDiSistema::SchermataFatta{true}};
  auto id = must(insert_system_row(store(), anna, riga, 55, 99));
  auto got = read(id);
  EXPECT_EQ(got.state, kDiSistema);
  EXPECT_FALSE(got.outgoing);
  EXPECT_EQ(got.expires_at, 99);
  // What the line says is held in sistema alone; the body and the uid stay empty.
  EXPECT_EQ(got.message.sistema, riga);
  EXPECT_EQ(got.message.peer, kAnna);
  EXPECT_EQ(got.message.body, "");
  EXPECT_EQ(got.message.uid, "");
}

TEST_F(NuoviMessaggiTest, ArchiveRecipientsAreRewrittenInTheirOwnConversationOnly) {
  auto id = put(message(true, kInviato));
  auto before = query_blob(store().connection(), "SELECT sealed_body FROM messages");
  const std::vector<std::string> recipients{"a", "b"};
  // A row of another conversation and an id without a row both give false, not an error, and must
  // leave the row as it was.
  EXPECT_FALSE(must(set_archive_recipients(store(), address(kBruno), id, recipients)));
  EXPECT_FALSE(must(set_archive_recipients(store(), anna, id + 1, recipients)));
  EXPECT_TRUE(must(set_archive_recipients(store(), anna, id, recipients)));
  EXPECT_EQ(read(id).message.archive_recipients, recipients);
  // The recipients are held inside the sealed message, so the blob itself has to change.
  EXPECT_NE(query_blob(store().connection(), "SELECT sealed_body FROM messages"), before);
  // Sixty zero bytes do not open as a sealed body. The result itself is now the error, which is
  // why the next call is not wrapped in must.
  must(store().connection().exec("UPDATE messages SET sealed_body = zeroblob(60)"));
  EXPECT_FALSE(set_archive_recipients(store(), anna, id, recipients));
}

TEST_F(NuoviMessaggiTest, QueuedRowGivenUpOnlyWithItsOwnUid) {
  auto queued = put(message(true, kInCoda));
  auto sending = put(message(true, kInInvio));
  // Giving up takes a row that exists, is still kInCoda and holds the given uid; each refusal is a
  // plain false. This row has the right uid, so its state alone refuses it.
  EXPECT_FALSE(must(mark_queued_unsent(store(), sending, "u1")));
  EXPECT_EQ(read(sending).state, kInInvio);
  EXPECT_FALSE(must(mark_queued_unsent(store(), queued, "altro")));
  EXPECT_FALSE(must(mark_queued_unsent(store(), queued + 100, "u1")));
  EXPECT_TRUE(must(mark_queued_unsent(store(), queued, "u1")));
  EXPECT_EQ(read(queued).state, kNonInviato);
  // The first success moved the row to kNonInviato, so repeating the call finds nothing queued.
  EXPECT_FALSE(must(mark_queued_unsent(store(), queued, "u1")));
  // The uid lies inside the sealed body, so it cannot be confirmed here. The answer is false,
  // where set_archive_recipients returns an error for the same damage.
  auto broken = put(message(true, kInCoda));
  must(store().connection().exec(fmt::format("UPDATE messages SET sealed_body = zeroblob(60) WHERE id = {}", broken)));
  EXPECT_FALSE(must(mark_queued_unsent(store(), broken, "u1")));
}

TEST_F(NuoviMessaggiTest, ViewsThatCameFirstAreAppliedAndThenForgotten) {
  const std::vector<std::string> openers{"d1"};
  // Two views wait under the same uid, one for a one-to-one message and one for a group. The
  // message stored below is one-to-one, so it must use up the first and leave the second.
  must(pending_a_vista_view_record(store(), kAnna, false, "u1", 0, openers));
  must(pending_a_vista_view_record(store(), kAnna, true, "u1", 0, openers));
  auto m = message(false, kRicevuto);
  auto a = allegato("v1");
  a.visioni = 1;
  m.attachment = a;
  auto got = read(put(m)).message;
  ASSERT_TRUE(got.a_vista);
  // The only view is already spent when the row is written: none are left, the opener is carried
  // over and the reference is dropped.
  EXPECT_EQ(got.a_vista->rimaste, 0);
  EXPECT_EQ(got.a_vista_aperte, openers);
  EXPECT_FALSE(got.a_vista_rif);
  auto left = must(pending_a_vista_views_read(store()));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].gruppo);
}

TEST_F(NuoviMessaggiTest, TimedAttachmentsAreNotedUnlessExpiredOrBlank) {
  auto m = message(false, kRicevuto);
  m.attachment = timed(kNow + kDay);
  auto id = put(m);
  // The note is kept in meta under a key made from the row id. Two checks follow because the read
  // can fail, and can also succeed without finding an entry.
  auto note = meta_get_json<protocol::AllegatoATempo>(store(), allegato_a_tempo_key(false, id));
  ASSERT_TRUE(note);
  ASSERT_TRUE(*note);
  EXPECT_EQ((*note)->scade, kNow + kDay);
  EXPECT_EQ((*note)->blob, "t1");
  EXPECT_FALSE((*note)->mio);
  // An expired or blanked message keeps no attachment, so there is nothing left to note for later
  // expiry.
  m.attachment = timed(kNow - 1);
  auto expired = put(m);
  EXPECT_FALSE(must(meta_get(store(), allegato_a_tempo_key(false, expired))));
  m.attachment = timed(kNow + kDay);
  auto blank = put(m, {.blank = true});
  EXPECT_FALSE(must(meta_get(store(), allegato_a_tempo_key(false, blank))));
}

}  // namespace
}  // namespace qv::store::test
