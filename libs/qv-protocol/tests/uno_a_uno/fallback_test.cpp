/*
 * Builds sample message bodies and compares the Italian texts that stand in for them on a client
 * that cannot show the body itself. A table runs two functions side by side, one giving the
 * detailed text and one the generic text, and a second test pins the helpers for times, sizes,
 * durations and view-once wording whose formats show up in the detailed texts. A later group reads
 * replies, attachments and mentions out of bodies nested in forwards, agent messages and copies
 * from another device. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "qv/protocol/uno_a_uno/fallback.hpp"

namespace qv::protocol {
namespace {

using B = MessageBody;

// Takes the kind by value and moves that copy in, so a named sample such as with_call stays intact
// and can serve several rows.
MessageBody body(auto kind) { return MessageBody{std::move(kind)}; }

// The other members keep their defaults, so a row shows the effect of just the traits its caller
// sets afterwards.
AttachmentRef file(std::string name, std::uint64_t size) {
  AttachmentRef a;
  a.filename = std::move(name);
  a.size = size;
  return a;
}

TEST(FallbackTexts, DetailedAndGenericTextPerBody) {
  B::Text with_call;
  with_call.chiamata = FineChiamata{};
  AttachmentRef voice = file("v.ogg", 1);
  // One millisecond past 1:05 must read 1:06: a second that has begun counts as a whole one.
  voice.voice = VoceGrezza{65'001, {}};
  AttachmentRef once = file("f.jpg", 1);
  // Zero viewings are worded as "una volta", and the 5 below as "3 volte", so the number shown is
  // bounded at both ends.
  once.visioni = 0;
  AttachmentRef video_five = file("f.mp4", 1);
  video_five.visioni = 5;
  // The upper-case type must still give "un video", so the match ignores case.
  video_five.mime = "VIDEO/mp4";
  AttachmentRef expiring = file("f", 1);
  expiring.scade_alle_ms = 1'743'300'000'000;
  B::Chiamata proposed;
  B::Chiamata answered;
  answered.passo = SegnaleChiamata::Risposta;
  B::Pausa paused;
  // An end time is what makes this a pause; a default Pausa, used in another row, reads as the
  // resume.
  paused.fino_ms = 5;
  B::Text blanks;
  blanks.text = "   ";
  B::Text ciao;
  ciao.text = "ciao";
  B::Sync sync_reaction{"bob", "", "", body(B::Reaction{"t", "👍"}), {}, {}};
  // The outer copy names alice, the inner one bob. The detailed text speaks of alice and does not
  // unfold the reaction inside.
  B::Sync sync_sync{"alice", "", "", body(sync_reaction), {}, {}};

  // No value and an empty string are different answers, and the comparison tells them apart: a
  // plain text gives nullopt from both functions, a typing signal gives "" from both.
  struct Case {
    const char* name;
    MessageBody body;
    std::optional<std::string> detailed;
    std::optional<std::string> generic;
  };
  // Numbers worth tracing: 2'500'000 / 1'048'576 is 2.38, shown as 2.4 MB; a latitude of -500000
  // millionths of a degree becomes -0.500000, so the sign must survive a whole part of zero. The
  // generic text looks through the agent wrapper to the edit inside, but stops at a forward or a
  // device copy. That is why a copy of a Visione has an empty detailed text and yet a generic one.
  const Case cases[] = {
      {"plain text", body(ciao), std::nullopt, std::nullopt},
      {"text with a call", body(with_call), "", ""},
      {"attachment", body(B::Attachment{"", file("foto.jpg", 2'500'000), {}}),
       "[allegato «foto.jpg», 2.4 MB — questa versione non sa aprirlo]", "[un allegato — questa versione non sa aprirlo]"},
      {"small attachment with a caption", body(B::Attachment{"guarda", file("a.txt", 512), {}}),
       "guarda\n[allegato «a.txt», 512 byte — questa versione non sa aprirlo]", "[un allegato — questa versione non sa aprirlo]"},
      {"voice note", body(B::Attachment{"", voice, {}}), "[messaggio vocale, 1:06 — questa versione non sa riprodurlo]",
       "[un allegato — questa versione non sa aprirlo]"},
      {"view-once photo", body(B::Attachment{"", once, {}}),
       "Ti ho mandato una foto da vedere una volta: aggiorna Morvane per vederla", "[un allegato — questa versione non sa aprirlo]"},
      {"view-once video of 5", body(B::Attachment{"", video_five, {}}),
       "Ti ho mandato un video da vedere 3 volte: aggiorna Morvane per vederlo", "[un allegato — questa versione non sa aprirlo]"},
      {"expiring file", body(B::Attachment{"", expiring, {}}),
       "Ti ho mandato un file disponibile fino a 30 marzo alle 4:00: aggiorna Morvane per vederlo.",
       "[un allegato — questa versione non sa aprirlo]"},
      {"reaction", body(B::Reaction{"t", "👍"}), "[reazione «👍» a un messaggio — questa versione non sa mostrarla]",
       "[una reazione a un messaggio — questa versione non sa mostrarla]"},
      {"edit", body(B::Edit{"t", "nuovo"}), "[messaggio modificato — questa versione mostra solo il testo nuovo]\nnuovo",
       "[un messaggio e stato modificato — questa versione non sa mostrarlo]"},
      {"position", body(B::Posizione{45464204, 9189982, {}, ""}), "geo:45.464204,9.189982",
       "[una posizione — questa versione non sa mostrarla]"},
      {"labelled position", body(B::Posizione{-500000, 9189982, {}, "Casa"}), "Casa\ngeo:-0.500000,9.189982",
       "[una posizione — questa versione non sa mostrarla]"},
      {"timer", body(B::Timer{86400}),
       "[l'altra persona ha impostato la scomparsa dei messaggi a 86400 secondi — **questa versione non li cancellera**]",
       "[la scomparsa dei messaggi e cambiata — **questa versione non li cancellera**]"},
      {"timer off", body(B::Timer{0}),
       "[l'altra persona ha disattivato la scomparsa dei messaggi — questa versione non la gestisce]",
       "[la scomparsa dei messaggi e cambiata — **questa versione non li cancellera**]"},
      {"call proposed", body(proposed), "[una chiamata — questa versione non sa riceverle]", ""},
      {"call answered", body(answered), "", ""},
      {"pause", body(paused),
       "Ha messo la conversazione in pausa. Questa versione non sa fermare la scrittura: cio' che scrivi adesso arriva, e lo "
       "leggera' alla ripresa.",
       ""},
      {"resume", body(B::Pausa{}), "Ha ripreso la conversazione.", ""},
      {"forwarded blanks", body(B::Inoltrato{body(blanks)}), std::nullopt,
       "[un messaggio inoltrato — questa versione non sa mostrarlo]"},
      {"forwarded ciao", body(B::Inoltrato{body(ciao)}), "[inoltrato]\nciao",
       "[un messaggio inoltrato — questa versione non sa mostrarlo]"},
      {"agent's edit", body(B::DaUnAgente{body(B::Edit{"t", "x"})}),
       "[scritto da un agente]\n[messaggio modificato — questa versione mostra solo il testo nuovo]\nx",
       "[un messaggio e stato modificato — questa versione non sa mostrarlo]"},
      {"sync of a sync of a reaction", body(sync_sync),
       "[copia di un messaggio inviato a alice da un altro tuo dispositivo — questa versione non sa mostrarla]",
       "[copia di un messaggio inviato da un altro tuo dispositivo — questa versione non sa mostrarla]"},
      {"sync of a visione", body(B::Sync{"bob", "", "", body(B::Visione{}), {}, {}}), "",
       "[copia di un messaggio inviato da un altro tuo dispositivo — questa versione non sa mostrarla]"},
      {"sync of a text with a call", body(B::Sync{"bob", "", "", body(with_call), {}, {}}), "",
       "[copia di un messaggio inviato da un altro tuo dispositivo — questa versione non sa mostrarla]"},
      {"typing", body(B::Typing{}), "", ""},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ does not end the loop on a mismatch, so the row name is what tells several
    // failures apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fallback_text_for_body(c.body), c.detailed);
    EXPECT_EQ(generic_fallback_text(c.body), c.generic);
  }
}

TEST(FallbackTexts, SmallTextForms) {
  // Without an offset the text follows Italian local time, daylight saving included. The first
  // instant is midnight UTC, shown at +1 as 1:00; the second is two hours later, after the clocks
  // have gone forward, shown at +2 as 4:00.
  EXPECT_EQ(local_time_text(1'743'292'800'000, std::nullopt), "30 marzo alle 1:00");
  EXPECT_EQ(local_time_text(1'743'300'000'000, std::nullopt), "30 marzo alle 4:00");
  // The offset is in minutes: 2:00 UTC less 300 minutes is 21:00, which also moves the day back by
  // one.
  EXPECT_EQ(local_time_text(1'743'300'000'000, std::int16_t{-300}), "29 marzo alle 21:00");
  EXPECT_EQ(local_time_text(0, std::nullopt), "1 gennaio alle 1:00");
  // The unit is chosen from the byte count before rounding, so 1'048'575 stays in kB and reads
  // "1024 kB". Halves go to the even number: 1536 is 1.5 and gives 2, 2560 is 2.5 and gives 2 as
  // well.
  for (auto [bytes, text] : {std::pair<std::uint64_t, const char*>{1023, "1023 byte"}, {1024, "1 kB"}, {1536, "2 kB"},
                             {2560, "2 kB"}, {1'048'575, "1024 kB"}, {1'048'576, "1.0 MB"}, {2'500'000, "2.4 MB"}}) {
    EXPECT_EQ(size_text(bytes), text);
  }
  EXPECT_EQ(duration_text(5000), "0:05");
  EXPECT_EQ(duration_text(90'000), "1:30");
  EXPECT_EQ(duration_text(1), "0:01");
  // The last argument switches to the sender's own wording, "Ho mandato" in place of "Ti ho
  // mandato". The pronoun at the end agrees with foto, hence "vederla" and not "vederlo".
  EXPECT_EQ(view_once_text(false, 2, true), "Ho mandato una foto da vedere 2 volte: aggiorna Morvane per vederla");
  // The slash belongs to the prefix: "Video/" passes with nothing after it, while "video" alone
  // does not. A byte outside ASCII after the slash turns the answer to false.
  for (auto [mime, video] : {std::pair{"video/mp4", true}, {"Video/", true}, {"video", false}, {"videx/mp4", false},
                             {"video/\x80", false}}) {
    EXPECT_EQ(mime_is_video(mime), video) << mime;
  }
  EXPECT_EQ(body_preview_text(body(B::Sticker{})), "Sticker");
}

}  // namespace
}  // namespace qv::protocol

namespace qv::protocol {
namespace {

TEST(BodyReaders, LookThroughWrappers) {
  B::Text reply;
  reply.text = "ciao";
  reply.reply_to = "uid-1";
  // Two different wrappers, one inside the other: a reader that unwrapped a single level would
  // miss the reply.
  MessageBody forwarded{B::Inoltrato{MessageBody{B::DaUnAgente{MessageBody{reply}}}}};
  EXPECT_EQ(body_reply_to(forwarded), "uid-1");
  EXPECT_EQ(body_reply_to(MessageBody{B::Typing{}}), std::nullopt);

  B::Sticker sticker;
  sticker.attachment.filename = "s.webp";
  MessageBody synced{B::Sync{"bob", "", "", MessageBody{sticker}, {}, {}}};
  // Must stop the test on null, since the next line dereferences the pointer.
  ASSERT_NE(body_attachment_ref(synced), nullptr);
  EXPECT_EQ(body_attachment_ref(synced)->filename, "s.webp");
  EXPECT_EQ(body_attachment_ref(MessageBody{reply}), nullptr);

  EXPECT_EQ(story_kind_text(TipoStoria::Foto), "foto");
  EXPECT_EQ(story_kind_text(TipoStoria::Sconosciuto), "sconosciuto");
}

TEST(BodyReaders, MentionsOnCharacterBoundariesOnly) {
  B::Text t;
  // The text is 11 bytes long. Ranges are half-open byte offsets: {5, 6} would cut "è" in two and
  // is dropped, {5, 7} holds it whole, {8, 11} ends exactly at the end and stays, {7, 12} goes one
  // past it. An empty range or an empty address is dropped too.
  t.text = "ciao è qui";  // "è" takes bytes 5 and 6
  t.menzioni = {{0, 4, "a"}, {2, 2, "empty range"}, {5, 6, "inside a character"}, {5, 7, "whole character"},
                {0, 4, ""}, {7, 12, "past the end"}, {8, 11, "to the end"}};
  MessageBody forwarded{B::Inoltrato{MessageBody{t}}};
  std::vector<std::string> kept;
  // The elements are pointers, so the body is kept in a variable that outlives the loop. The
  // surviving mentions come in their original order.
  for (const auto* m : valid_mentions(forwarded)) kept.push_back(m->indirizzo);
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "whole character", "to the end"}));
  EXPECT_TRUE(valid_mentions(MessageBody{B::Typing{}}).empty());
}

}  // namespace
}  // namespace qv::protocol
