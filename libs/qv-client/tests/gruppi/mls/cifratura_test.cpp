/*
 * Sends bodies from anna to bruno through a real MLS group and checks what comes out at the other
 * end. The encrypt functions build the body and return a framed message; received() decodes it,
 * has bruno's group process it and parses the application data, so a test covers writer,
 * encryption and reader together. The fixture's two views must stay in the same epoch: a test that
 * commits on anna's side has to let bruno process and merge that commit before he can follow on.
 * The remaining tests look at padding, the delivery token and whether the sending state survives a
 * reload.
 */
#include "gruppi/mls/cifratura.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/framing.hpp"

namespace qv::client::gruppi::mls {
namespace {

// anna's group with bruno in it, each with its own view.
struct Bodies : ::testing::Test {
  // Declaration order matters: members are initialised from top to bottom, and the group's
  // initialiser dereferences anna.
  std::unique_ptr<Participant> anna = prova::participant("anna");
  std::unique_ptr<Participant> bruno = prova::participant("bruno");
  GroupHandle group = create_mls_group(*anna, false).value();
  // Empty until SetUp has joined bruno from the welcome, since there is no group state for him
  // before that.
  std::optional<GroupHandle> bruno_view;

  void SetUp() override {
    auto added = add_members_from_key_packages(group, *anna, {new_key_package_message(*bruno).value()});
    ASSERT_TRUE(added);
    bruno_view.emplace(join_group_from_welcome(*bruno, added->welcome, true, [](ByteView) { return false; })
                           .value()
                           .handle);
  }

  // What bruno reads of a message of anna's.
  GroupBody received(ByteView message) {
    // Processing advances bruno's ratchet and uses up the message's key, so a given message can be
    // passed here once. std::get throws if the message turns out to be a commit or a proposal
    // instead of application data.
    auto processed = bruno_view->group.process(qv::mls::decode_mls_message(message).value());
    EXPECT_TRUE(processed) << processed.error().text();
    auto body = parse_group_body(std::get<qv::mls::ApplicationMessage>(*processed).data);
    EXPECT_TRUE(body) << body.error().text();
    return *body;
  }
};

protocol::AttachmentRef attachment(std::string mime, bool protetto, std::optional<std::uint8_t> visioni = std::nullopt,
                                   std::optional<std::uint64_t> scade = std::nullopt) {
  protocol::AttachmentRef a;
  a.id = "a1";
  a.key = std::string(64, '0');
  a.mime = std::move(mime);
  a.protetto = protetto;
  a.visioni = visioni;
  a.scade_alle_ms = scade;
  return a;
}

TEST_F(Bodies, WhereTheAttachmentGoes) {
  // The uid is the argument after the attachment, and the last argument is the uid of the message
  // being answered: "u1" and "u0" come back as uid and reply_to.
  auto plain = received(encrypt_group_body(group, *anna, "ciao", std::nullopt, "u1", std::nullopt, "u0").value());
  EXPECT_EQ(plain.text, "ciao");
  EXPECT_EQ(plain.uid, "u1");
  EXPECT_EQ(plain.reply_to, "u0");
  EXPECT_FALSE(plain.attachment || plain.a_vista || plain.a_tempo);
  // Optional members that are unset are left out of the JSON, while archive_recipients is written
  // even when it is empty.
  EXPECT_EQ(as_text(serialize_group_body(plain)), R"({"text":"ciao","archive_recipients":[],"uid":"u1","reply_to":"u0"})");

  // Each attachment must land in exactly one of three places: attachment, a_vista or a_tempo. For
  // the last two, the text becomes a notice that stands in for what was typed. View counts are
  // brought into 1 to 3: 5 reads "3 volte", while 0 and no count both read "una volta". The type
  // match ignores case, but "video" without a slash counts as a photo. A deadline takes precedence
  // over protetto, so the last case is timed and not a_vista.
  const struct {
    const char* name;
    protocol::AttachmentRef attachment;
    // Empty means that the text is not compared exactly; the timed cases use this and have only
    // their prefix checked below.
    std::string_view text;
    bool ordinary, a_vista, a_tempo;
    std::string_view caption;
  } cases[] = {
      {"ordinary", attachment("image/png", false), "testo", true, false, false, ""},
      {"photo five views", attachment("image/png", true, 5), "Ho mandato una foto da vedere 3 volte: aggiorna Morvane per vederla",
       false, true, false, ""},
      {"photo no count", attachment("image/png", true, 0), "Ho mandato una foto da vedere una volta: aggiorna Morvane per vederla",
       false, true, false, ""},
      {"upper-case video", attachment("VIDEO/MP4", true), "Ho mandato un video da vedere una volta: aggiorna Morvane per vederlo",
       false, true, false, ""},
      {"video without slash", attachment("video", true), "Ho mandato una foto da vedere una volta: aggiorna Morvane per vederla",
       false, true, false, ""},
      {"timed", attachment("image/png", false, std::nullopt, 1'800'000'000'000), "", false, false, true, "testo"},
      {"timed and protected", attachment("image/png", true, std::nullopt, 1'800'000'000'000), "", false, false, true, ""},
  };
  for (const auto& c : cases) {
    auto body = received(encrypt_group_body(group, *anna, "testo", c.attachment, "u", std::nullopt, std::nullopt).value());
    if (!c.text.empty()) {
      EXPECT_EQ(body.text, c.text) << c.name;
    }
    EXPECT_EQ(body.attachment.has_value(), c.ordinary) << c.name;
    EXPECT_EQ(body.a_vista.has_value(), c.a_vista) << c.name;
    // Asserted rather than expected, because the block below dereferences a_tempo.
    ASSERT_EQ(body.a_tempo.has_value(), c.a_tempo) << c.name;
    if (c.a_tempo) {
      EXPECT_TRUE(body.text.starts_with("Ho mandato un file disponibile fino a ")) << body.text;
      // The typed text moves into a_tempo as a caption, as the notice has taken its place in text.
      // With protetto set, the caption stays empty and "testo" is not carried there.
      EXPECT_EQ(body.a_tempo->testo, c.caption) << c.name;
    }
  }
}

TEST_F(Bodies, PollsControlsAndPermissions) {
  // The question and the options are trimmed first and empty options dropped afterwards, so the
  // option made only of spaces goes too and four inputs leave "a" and "b".
  auto poll = received(encrypt_poll_body(group, *anna, "p", "  domanda? ", {" a ", "", "   ", "b"}, true).value());
  ASSERT_TRUE(poll.sondaggio);
  EXPECT_EQ(poll.text, "domanda?");
  EXPECT_EQ(poll.sondaggio->opzioni, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(poll.sondaggio->multipla);
  std::vector<std::string> many;
  for (int i = 0; i < 15; ++i) many.push_back(std::to_string(i));
  // Options beyond the twelfth are cut without an error: 15 go in, 12 arrive.
  EXPECT_EQ(received(encrypt_poll_body(group, *anna, "p", "q", many, false).value()).sondaggio->opzioni.size(), 12u);

  const ControlloGruppo rename{ControlloGruppo::Rinomina{"nuovo"}};
  auto control = received(encrypt_control_body(group, *anna, rename).value());
  EXPECT_EQ(control.controllo, rename);
  // A control message carries neither text nor uid, so a reader has to recognise it by controllo.
  EXPECT_TRUE(control.text.empty() && control.uid.empty());

  auto permissions = received(encrypt_permissions_body(group, *anna, {}).value());
  ASSERT_TRUE(permissions.permessi);
  // Permissions with nothing set are still written, as an empty object, which keeps them distinct
  // from a body that has no permessi at all.
  EXPECT_NE(as_text(serialize_group_body(permissions)).find(R"("permessi":{})"), std::string_view::npos);
}

TEST_F(Bodies, ContentIsPaddedTo512) {
  // In the JSON form these bodies take 45 and 145 bytes. Both fit the same 512-byte step, so the
  // length on the wire does not tell them apart.
  const auto short_one = encrypt_group_body(group, *anna, "a", std::nullopt, "", std::nullopt, std::nullopt).value();
  const auto longer = encrypt_group_body(group, *anna, std::string(101, 'a'), std::nullopt, "", std::nullopt,
                                         std::nullopt).value();
  EXPECT_EQ(short_one.size(), longer.size());
  const auto decoded = qv::mls::decode_mls_message(short_one).value();
  // The multiple of 512 holds for the ciphertext field itself, not for the whole framed message,
  // whose headers come on top.
  EXPECT_EQ(std::get<qv::mls::PrivateMessage>(decoded.message).ciphertext.size() % 512, 0u);
}

TEST_F(Bodies, DeliveryTokenIsSharedWithinAnEpoch) {
  const auto token = group_delivery_token(group).value();
  EXPECT_EQ(group_delivery_token(*bruno_view).value(), token);
  // Anna's own view has already moved to the new epoch when this returns; bruno's moves only at
  // the merge below. Comparing the tokens before that merge would set two different epochs against
  // each other.
  const auto commit = commit_self_update(group, *anna).value();
  auto staged = bruno_view->group.process(qv::mls::decode_mls_message(commit).value());
  ASSERT_TRUE(staged);
  ASSERT_TRUE(bruno_view->group.merge(std::get<qv::mls::StagedCommit>(std::move(*staged))));
  const auto next = group_delivery_token(group).value();
  EXPECT_NE(next, token);
  EXPECT_EQ(group_delivery_token(*bruno_view).value(), next);
}

TEST_F(Bodies, SentMessagesLeaveTheRatchetSaved) {
  // Uses up one generation of anna's sending ratchet, which must be in her storage by the time the
  // call returns. Otherwise the group loaded below would encrypt with the same generation again,
  // and bruno, who has already consumed that key, could not read "b".
  EXPECT_EQ(received(encrypt_group_body(group, *anna, "a", std::nullopt, "", std::nullopt, std::nullopt).value()).text,
            "a");
  // A group loaded again goes on from the next generation, which bruno has not used up.
  auto reloaded = mls_group_load(*anna, group.group.group_id()).value().value();
  const auto next = encrypt_group_body(reloaded, *anna, "b", std::nullopt, "", std::nullopt, std::nullopt).value();
  EXPECT_EQ(received(next).text, "b");
}

}  // namespace
}  // namespace qv::client::gruppi::mls
