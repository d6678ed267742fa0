/*
 * Checks how a NewGroupMessage becomes the record that is stored, first in group_message_record
 * alone and then through the whole insert. The first part fixes the rules for timed and view-once
 * attachments, for flags and for tombstones, with the current time passed in as an argument. The
 * second part gives the insert three callbacks that log their calls, which shows their order, what
 * each one receives and that a failure among them leaves no row behind.
 */
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"

#include <limits>

#include "magazzino_di_prova.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using protocol::ATempo;
using protocol::AVista;
using protocol::GenereATempo;
using test::must;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The caller's clock, far behind the machine's.
constexpr std::uint64_t kNow = 2000;

// The baseline for all cases. The time 1000 matters, because the cap on timed attachments is
// counted from it, and the state follows the direction: "in_invio" for our own messages,
// "ricevuto" for the others.
NewGroupMessage message(std::optional<protocol::AttachmentRef> attachment, bool outgoing = false) {
  NewGroupMessage m;
  m.group_id = "g";
  m.sender = "anna";
  m.body = "guarda";
  m.uid = "u1";
  m.attachment = std::move(attachment);
  m.reply_to = "u0";
  m.archive_recipients = {"x"};
  m.state = outgoing ? "in_invio" : "ricevuto";
  m.at_ms = 1000;
  m.outgoing = outgoing;
  return m;
}

// Builds an attachment with an end time; the MIME type decides which GenereATempo the record gets.
protocol::AttachmentRef timed(std::uint64_t scade, std::string mime = "image/jpeg") {
  auto a = test::allegato("blob");
  a.scade_alle_ms = scade;
  a.mime = std::move(mime);
  return a;
}

protocol::AttachmentRef once(std::uint8_t visioni, std::string mime = "image/png") {
  auto a = test::allegato("blob");
  a.visioni = visioni;
  a.mime = std::move(mime);
  return a;
}

TEST(GroupMessageRecord, TimedAttachments) {
  struct Case {
    std::string name;
    NewGroupMessage message;
    std::uint64_t now;
    bool kept;
    ATempo a_tempo;
  };
  auto at_end = message(timed(kMax));
  // With the message this late, adding the cap would wrap around to a small number and the
  // attachment would look long gone. The sum stops at kMax, so it is kept.
  at_end.at_ms = kMax - 5;
  // The cap runs from the message's time, not from now: 1000 + kMaxTimedAttachmentMs although now
  // is 2000. An end equal to now (5000 and 5000) already counts as past. An end before the message
  // (500 against 1000) is past even with now at 0. The MIME type is compared without regard to
  // case.
  std::vector<Case> cases = {
      {"still available", message(timed(5000)), 2000, true, {5000, GenereATempo::Foto, false}},
      {"capped at seven days and an hour", message(timed(kMax, "VIDEO/mp4")), 2000, true,
       {1000 + kMaxTimedAttachmentMs, GenereATempo::Video, false}},
      {"gone by now", message(timed(5000, "application/pdf")), 5000, false, {5000, GenereATempo::File, true}},
      {"ends before its message", message(timed(500)), 0, false, {500, GenereATempo::Foto, true}},
      {"the sum saturates", at_end, 0, true, {kMax, GenereATempo::Foto, false}},
  };
  for (const auto& c : cases) {
    auto record = group_message_record(c.message, std::nullopt, false, false, c.now);
    EXPECT_EQ(record.a_tempo, c.a_tempo) << c.name;
    EXPECT_EQ(record.attachment.has_value(), c.kept) << c.name;
    // Text and attachment go together: once the time is over the body is blanked too, while
    // a_tempo stays with its last flag set.
    EXPECT_EQ(record.body, c.kept ? "guarda" : "") << c.name;
    if (c.kept) {
      EXPECT_TRUE(record.attachment->protetto) << c.name;
      // The capped end is also written into the attachment itself, so the two copies of the end
      // time agree.
      EXPECT_EQ(record.attachment->scade_alle_ms, c.a_tempo.scade_alle_ms) << c.name;
    }
  }
  // An attachment with neither an end time nor a view count passes through unchanged and gets no
  // extra state.
  auto plain = group_message_record(message(test::allegato("blob")), std::nullopt, false, false, 0);
  EXPECT_EQ(plain.attachment, test::allegato("blob"));
  EXPECT_FALSE(plain.a_tempo);
  EXPECT_FALSE(plain.a_vista);
}

TEST(GroupMessageRecord, ViewOnceAttachments) {
  struct Case {
    std::string name;
    protocol::AttachmentRef attachment;
    bool outgoing;
    AVista a_vista;
    bool moved;
  };
  // Without a key the reference is of no use, so it is dropped, while a_vista still records that
  // the message was a view-once one.
  auto keyless = once(1);
  keyless.key.clear();
  // The view count is brought into the range 1 to 3: 0 becomes 1 and 9 becomes 3. Our own message
  // keeps its total of 2 but starts with 0 left.
  std::vector<Case> cases = {
      {"none becomes one", once(0), false, {1, 1, false, false, false}, true},
      {"more than three becomes three", once(9, "Video/webm"), false, {3, 3, true, false, false}, true},
      {"own message has none left", once(2), true, {2, 0, false, true, false}, true},
      {"without its key it is dropped", keyless, false, {1, 1, false, false, false}, false},
  };
  for (const auto& c : cases) {
    auto record = group_message_record(message(c.attachment, c.outgoing), std::nullopt, false, false, 0);
    EXPECT_EQ(record.a_vista, c.a_vista) << c.name;
    // A view-once attachment never stays in the ordinary field. It moves to a_vista_rif, so code
    // that reads only attachment does not come across it.
    EXPECT_FALSE(record.attachment) << c.name;
    EXPECT_EQ(record.a_vista_rif.has_value(), c.moved) << c.name;
  }

  // When both limits are set, the end time is judged first. At 9000 the attachment is past 5000
  // and no view-once state is made; at 0 it becomes view-once and still gets protetto.
  auto both = timed(5000);
  both.visioni = 1;
  auto expired = group_message_record(message(both), std::nullopt, false, false, 9000);
  EXPECT_FALSE(expired.a_vista);
  EXPECT_FALSE(expired.a_vista_rif);
  auto live = group_message_record(message(both), std::nullopt, false, false, 0);
  ASSERT_TRUE(live.a_vista_rif);
  EXPECT_TRUE(live.a_vista_rif->protetto);
}

TEST(GroupMessageRecord, FieldsFlagsAndTombstone) {
  auto m = message(std::nullopt);
  m.forwarded = true;
  m.sondaggio = protocol::Sondaggio{"?", {"a", "b"}, false};
  auto record = group_message_record(m, std::nullopt, false, true, 0);
  EXPECT_EQ(record.sender, "anna");
  EXPECT_EQ(record.uid, "u1");
  EXPECT_EQ(record.reply_to, "u0");
  EXPECT_EQ(record.sondaggio, m.sondaggio);
  EXPECT_EQ(record.archive_recipients, m.archive_recipients);
  EXPECT_TRUE(record.forwarded);
  EXPECT_TRUE(record.edited);
  EXPECT_FALSE(record.deleted);
  EXPECT_FALSE(record.perche_non_partito);

  // The deleted flag wins over the edited one, and the body goes, but the uid stays so that the
  // row can still be matched.
  auto tombstone = group_message_record(m, std::nullopt, true, true, 0);
  EXPECT_TRUE(tombstone.deleted);
  EXPECT_FALSE(tombstone.edited);
  EXPECT_EQ(tombstone.body, "");
  EXPECT_EQ(tombstone.uid, "u1");
}

// Replaces the three registers with callbacks that append one line each to calls. They capture
// this, so they are valid only as long as the fixture, and they read fail_take when called, which
// lets a test set it after SetUp.
class NuovoMessaggioDiGruppo : public test::OpenStoreTest {
 protected:
  void SetUp() override {
    OpenStoreTest::SetUp();
    registers.take_views = [this](Store&, std::string_view group, std::string_view uid, AVista& a_vista,
                                  const std::optional<protocol::AttachmentRef>& rif) -> Result<std::vector<std::string>> {
      calls.push_back(fmt::format("take {} {} {}", group, uid, rif ? rif->id : "-"));
      if (fail_take) return std::unexpected(StoreError::cannot_open());
      // a_vista is passed by reference, and the insert must store the changed value: the test
      // later reads 0 from the saved row, along with the returned list in a_vista_aperte.
      a_vista.rimaste = 0;
      return std::vector<std::string>{"altro-dispositivo"};
    };
    registers.drop_views = [this](Store&, std::string_view group, std::string_view uid) -> Result<void> {
      calls.push_back(fmt::format("drop {} {}", group, uid));
      return {};
    };
    registers.note_timed = [this](Store&, std::string_view group, std::int64_t id, const std::optional<ATempo>& a_tempo,
                                  std::optional<std::string_view> attachment_id, bool outgoing) -> Result<void> {
      // A missing a_tempo is logged as 0 and a missing attachment id as "-", so both can be seen
      // in the expected strings.
      calls.push_back(fmt::format("note {} {} {} {} {}", group, id, a_tempo ? a_tempo->scade_alle_ms : 0,
                                  attachment_id.value_or("-"), outgoing));
      return {};
    };
  }
  GroupInsertRegisters registers;
  std::vector<std::string> calls;
  bool fail_take = false;
};

TEST_F(NuovoMessaggioDiGruppo, IncomingViewOnceTakesTheViewsReportedBefore) {
  auto id = must(group_message_insert(s(), message(once(2)), std::nullopt, false, false, kNow, registers));
  // The order is part of the contract. The views are taken before the record is stored, since
  // their result goes into it, then the register entry is dropped, and the note comes last because
  // it needs the new row id.
  EXPECT_EQ(calls, (std::vector<std::string>{"take g u1 blob", "drop g u1", fmt::format("note g {} 0 blob false", id)}));
  auto stored = must(group_message_load(s(), id, "g"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->a_vista_aperte, std::vector<std::string>{"altro-dispositivo"});
  EXPECT_EQ(stored->a_vista->rimaste, 0);
  EXPECT_EQ(stored->a_vista_rif->id, "blob");
}

TEST_F(NuovoMessaggioDiGruppo, OutgoingRowIsMarkedAndTakesNoViews) {
  auto id = must(group_message_insert(s(), message(once(2), true), std::nullopt, false, false, kNow, registers));
  // Our own message has no views left to take, so only the note is made.
  EXPECT_EQ(calls, std::vector<std::string>{fmt::format("note g {} 0 blob true", id)});
  EXPECT_EQ(test::query_i64(s().connection(), "SELECT COUNT(*) FROM senza_frame WHERE gruppo = 1"), 1);
}

TEST_F(NuovoMessaggioDiGruppo, DeletedMessageIsStoredAsATombstoneWithoutANote) {
  // The attachment would be noted on a normal message; deletion suppresses every callback.
  auto id = must(group_message_insert(s(), message(timed(UINT64_MAX)), std::nullopt, true, false, kNow, registers));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(must(group_message_load(s(), id, "g"))->deleted);
}

TEST_F(NuovoMessaggioDiGruppo, TimedAttachmentIsJudgedByTheCallersClock) {
  struct Case {
    std::string name;
    std::uint64_t now;
    bool kept;
  };
  const Case cases[] = {{"before its end", kNow, true}, {"at its end", 5000, false}};
  for (const auto& c : cases) {
    // The registers are left out here, which the insert allows. Both rounds store the same uid, so
    // each row is loaded by its own id.
    auto id = must(group_message_insert(s(), message(timed(5000)), std::nullopt, false, false, c.now));
    auto stored = must(group_message_load(s(), id, "g"));
    ASSERT_TRUE(stored && stored->a_tempo) << c.name;
    EXPECT_EQ(stored->attachment.has_value(), c.kept) << c.name;
    EXPECT_EQ(stored->a_tempo->scaduto, !c.kept) << c.name;
  }
}

TEST_F(NuovoMessaggioDiGruppo, FailedViewTakeWritesNothing) {
  fail_take = true;
  EXPECT_FALSE(group_message_insert(s(), message(once(1)), std::nullopt, false, false, kNow, registers));
  // The error must leave no half-made row, or the message would be stored without the views
  // already reported for it.
  EXPECT_EQ(test::query_i64(s().connection(), "SELECT COUNT(*) FROM group_messages"), 0);
}

}  // namespace
}  // namespace qv::store
