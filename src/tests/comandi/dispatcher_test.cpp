// Dispatch by name, the order of a task's steps and the window permissions.

#include <gtest/gtest.h>

#include <stdexcept>

#include "comandi/corpo.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/guscio_di_prova.hpp"
#include "comandi/permessi.hpp"
#include "comandi/tabella.hpp"
#include "custodia/ambiente.hpp"

namespace qv::desktop::test {
namespace {

// Builds the text of an argument rejection: the key and the command in backquotes, then the reason
// as given.
std::string invalid(std::string_view chiave, std::string_view comando, std::string_view perche) {
  return "invalid args `" + std::string(chiave) + "` for command `" + std::string(comando) + "`: " + std::string(perche);
}

// The two outcomes of a call, in the same printed form that the test shell's calls return. A
// handler's own error still counts as a success and goes through `ok_json`, as `{"error":...}`;
// `rifiuto` is for calls turned away before the handler answers.
std::string ok_json(std::string testo) { return mostra(Risposta{std::move(testo)}); }
std::string rifiuto(std::string testo) { return mostra(std::unexpected(std::move(testo))); }

// Registers a core that is not open. Arguments are then read as usual and the handlers that need
// the archive answer their "not yet open" error, which tells a call that reached its handler from
// one rejected earlier. `pc` is declared first, so it is destroyed after the shell that was given
// its core.
struct ConNucleo : ::testing::Test {
  Ambiente pc;
  GuscioDiProva guscio;
  ConNucleo() { guscio.stati.gestisci(pc.spento()); }
};

TEST(Dispatcher, OnlyTheExactNameStartsATaskAndNothingRunsInsideTheCall) {
  GuscioDiProva guscio;
  // Near misses of a real name: other case, a space at either end, a cut name, the bare prefix,
  // the empty string, and a plugin command, which this dispatcher does not start.
  for (std::string nome : {"Qv_client_send", "qv_client_send ", " qv_client_send", "qv_client_sen", "qv_client_",
                           "", "QV_CLIENT_SEND", "plugin:event|listen"}) {
    EXPECT_FALSE(dispatch_command(guscio.invocazione(nome, corpo_from_json_text("{}")))) << '"' << nome << '"';
  }
  EXPECT_EQ(guscio.in_attesa(), 0u);
  EXPECT_TRUE(guscio.risposte().empty());
  // The empty name sits between two spaces, so the text has both of them in a row.
  EXPECT_EQ(command_not_found_text(""), "Command  not found");

  // An accepted call is merely queued: one task waits and no reply exists until `corri` runs it.
  // No core is registered in this shell, so the reply is a rejection, but the count of replies is
  // all that matters here.
  EXPECT_TRUE(dispatch_command(guscio.invocazione("qv_client_send", corpo_from_json_text(R"({"peer":"x","body":"y"})"))));
  EXPECT_EQ(guscio.in_attesa(), 1u);
  EXPECT_TRUE(guscio.risposte().empty());
  guscio.corri();
  EXPECT_EQ(guscio.risposte().size(), 1u);
}

TEST(Dispatcher, TheTableHoldsEveryCommandOnceInByteOrder) {
  // Strictly less between neighbours proves the order and the absence of duplicates at once. A new
  // command has to be put at its sorted place in both tables.
  for (std::size_t i = 1; i < kTabellaDeiComandi.size(); ++i) {
    EXPECT_LT(kTabellaDeiComandi[i - 1].nome, kTabellaDeiComandi[i].nome);
  }
  for (std::size_t i = 1; i < kTabellaDeiPermessi.size(); ++i) {
    EXPECT_LT(kTabellaDeiPermessi[i - 1].comando, kTabellaDeiPermessi[i].comando);
  }
}

TEST(Dispatcher, AnUnregisteredStateRejectsBeforeAnyArgumentIsRead) {
  GuscioDiProva guscio;
  // The empty object lacks `peer` and `body` too, yet the reply names the state: states are looked
  // up before arguments, and the first failure ends the call.
  EXPECT_EQ(guscio.chiama("qv_client_send", "{}"),
            rifiuto("state not managed for field `nucleo` on command `qv_client_send`. You must call `.manage()` "
                    "before using this command"));
}

TEST_F(ConNucleo, TheFirstFailingArgumentNamesTheCall) {
  EXPECT_EQ(guscio.chiama("qv_client_send", R"({"peer":"x"})"),
            rifiuto(invalid("body", "qv_client_send", "command qv_client_send missing required key body")));
  // With both keys missing, `peer` is the one named, because arguments are read in order and
  // reading stops at the first that fails.
  EXPECT_EQ(guscio.chiama("qv_client_send", "{}"),
            rifiuto(invalid("peer", "qv_client_send", "command qv_client_send missing required key peer")));
  // A number written as a string is not converted, even when its digits would make a valid id.
  EXPECT_EQ(guscio.chiama("qv_client_delete_for_me", R"({"peer":"x","message_id":"5"})"),
            rifiuto(invalid("message_id", "qv_client_delete_for_me",
                            R"(invalid type: string "5", expected i64)")));
  // 256 is one past the largest u8. The error names the whole argument, not the position of the
  // bad element inside the list.
  EXPECT_EQ(guscio.chiama("qv_client_vote", R"({"group_id":"g","message_uid":"m","scelte":[256]})"),
            rifiuto(invalid("scelte", "qv_client_vote", "invalid value: integer `256`, expected u8")));
}

TEST_F(ConNucleo, AcceptedArgumentsReachTheHandlerWhichAnswersAsASuccess) {
  // The core of this PC is not open: a handler that exists answers its stored error.
  const auto non_aperto = ok_json(R"({"error":"l'archivio di questo PC non e' ancora aperto"})");
  // The extra key `z` is ignored. The calls that follow show `reply_to` as optional in a private
  // reply, where a missing key and null are both accepted, and as required in a group reply.
  EXPECT_EQ(guscio.chiama("qv_client_send", R"({"peer":"x","body":"y","z":1})"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_send_reply", R"({"peer":"x","body":"y"})"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_send_reply", R"({"peer":"x","body":"y","reply_to":null})"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_reply_to_group", R"({"group_id":"g","body":"y"})"),
            rifiuto(invalid("reply_to", "qv_client_reply_to_group",
                            "command qv_client_reply_to_group missing required key reply_to")));
  EXPECT_EQ(guscio.chiama("qv_client_delete_for_me", R"({"peer":"x","message_id":-5})"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_caricamenti_in_corso", "{}"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_dimentica_caricato", R"({"pronto":1})"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_svuota_registro", "{}"), non_aperto);
  EXPECT_EQ(guscio.chiama("qv_client_vote", R"({"group_id":"g","message_uid":"m","scelte":[0,2]})"), non_aperto);
  // No core needed, and a shell without a clipboard has no invite on it.
  EXPECT_EQ(guscio.chiama("desktop_ho_un_invito", "{}"), ok_json(R"({"ok":null})"));
  EXPECT_EQ(guscio.chiama("qv_client_set_group_state", R"({"group_id":"g"})"), non_aperto);
}

TEST_F(ConNucleo, ARawBytesBodyHarmsOnlyCommandsWithJsonArguments) {
  // Replies pile up in the shell from one call to the next, so the newest, at the back, is the one
  // that belongs to this call.
  auto chiama_con_byte = [&](std::string comando) {
    EXPECT_TRUE(dispatch_command(guscio.invocazione(comando, Corpo{Bytes{0xff, 0}})));
    guscio.corri();
    return mostra(guscio.risposte().back().risposta);
  };
  // This command takes no arguments, so the body is never looked at and the bytes do no harm. The
  // commands below that do need a key fail on the first one they read.
  EXPECT_EQ(chiama_con_byte("qv_client_groups"), ok_json(R"({"error":"l'archivio di questo PC non e' ancora aperto"})"));
  EXPECT_EQ(chiama_con_byte("qv_client_group_reactions"),
            rifiuto(invalid("group_id", "qv_client_group_reactions",
                            "command qv_client_group_reactions expected a value for key group_id but the IPC call used a bytes payload")));
  EXPECT_EQ(chiama_con_byte("qv_guasti_stato"), ok_json(R"({"error":"rapporti dei guasti non avviati"})"));
  EXPECT_EQ(chiama_con_byte("qv_client_send"),
            rifiuto(invalid("peer", "qv_client_send",
                            "command qv_client_send expected a value for key peer but the IPC call used a bytes payload")));
}

TEST(Dispatcher, DesktopCommandsReadTheirIntegersStrictly) {
  GuscioDiProva guscio;
  // This command needs no core, so a bare shell is enough to reach its handler.
  EXPECT_EQ(guscio.chiama("desktop_non_letti", R"({"quanti":3})"), ok_json(R"({"ok":true})"));
  // 3.0 is refused although its value is whole: the JSON number was written as floating point. The
  // message prints it as `3`, without the fraction.
  EXPECT_EQ(guscio.chiama("desktop_non_letti", R"({"quanti":3.0})"),
            rifiuto(invalid("quanti", "desktop_non_letti", "invalid type: floating point `3`, expected u32")));
  EXPECT_EQ(guscio.chiama("desktop_non_letti", R"({"quanti":-1})"),
            rifiuto(invalid("quanti", "desktop_non_letti", "invalid value: integer `-1`, expected u32")));
  const auto nessuna = ok_json(R"({"ok":null})");
  // `chi` may be left out or null with the same answer, while leaving out `sconosciuto` is a
  // rejection.
  EXPECT_EQ(guscio.chiama("desktop_frase_dell_errore", R"({"code":"c","dettagli":[],"sconosciuto":"s"})"), nessuna);
  EXPECT_EQ(guscio.chiama("desktop_frase_dell_errore", R"({"code":"c","dettagli":[],"chi":null,"sconosciuto":"s"})"),
            nessuna);
  EXPECT_EQ(guscio.chiama("desktop_frase_dell_errore", R"({"code":"c","dettagli":[]})"),
            rifiuto(invalid("sconosciuto", "desktop_frase_dell_errore",
                            "command desktop_frase_dell_errore missing required key sconosciuto")));
}

TEST(Dispatcher, ConcurrentCallsAnswerUnderTheirOwnIds) {
  GuscioDiProva guscio;
  for (std::uint32_t id : {7u, 8u}) {
    ASSERT_TRUE(dispatch_command(guscio.invocazione("qv_guasti_stato", corpo_from_json_text("{}"), "principale", id)));
  }
  // With `true` the waiting tasks run in reverse order, so call 8 answers before call 7. Each
  // reply must still carry the id of its own call.
  guscio.corri(true);
  ASSERT_EQ(guscio.risposte().size(), 2u);
  EXPECT_EQ(guscio.risposte()[0].callback, 8u);
  // The shell's error id is the callback id plus 1000, so call 8 has 1008.
  EXPECT_EQ(guscio.risposte()[0].errore, 1008u);
  EXPECT_EQ(guscio.risposte()[1].callback, 7u);
}

TEST(Permessi, EachWindowCallsOnlyItsCommands) {
  struct Caso {
    const char* comando;
    const char* finestra;
    bool propria;
    bool ammesso;
  };
  // The main window must match its label exactly, so "principale-2" and "principalex" get nothing.
  // Call windows match by prefix: "chiamata-" with an empty tail is accepted, "chiamata" without
  // the dash is not. With `propria` false even the main window is refused, and a command missing
  // from the table is refused to it too.
  const Caso casi[] = {
      {"qv_client_send", "principale", true, true},
      {"qv_client_send", "chiamata-1", true, false},
      {"qv_client_send", "principale", false, false},
      {"qv_client_send", "principale-2", true, false},
      {"qv_client_send", "principalex", true, false},
      {"desktop_segnale_chiamata", "principale", true, false},
      {"desktop_server_ice", "principale", true, false},
      {"desktop_segnale_chiamata", "chiamata-", true, true},
      {"desktop_segnale_chiamata", "chiamata-abc", true, true},
      {"desktop_segnale_chiamata", "chiamata", true, false},
      {"desktop_diario", "principale", true, true},
      {"desktop_diario", "chiamata-1", true, false},
      {"desktop_azione_chiamata", "principale", true, true},
      {"desktop_azione_chiamata", "chiamata-9", true, true},
      {"desktop_lingua_forzata", "chiamata-9", true, true},
      {"desktop_stato_chiamata", "chiamata-9", true, true},
      {"plugin:event|listen", "principale", true, true},
      {"plugin:event|unlisten", "chiamata-1", true, false},
      {"plugin:event|listen", "chiamata-1", true, false},
      {"plugin:event|listen#chiamata-vista", "chiamata-1", true, true},
      {"plugin:event|listen#chiamata-vista", "principale", true, false},
      {"plugin:event|emit", "principale", true, false},
      {"qv_client_inesistente", "principale", true, false},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(command_permitted(c.comando, c.finestra, c.propria), c.ammesso) << c.comando << " from " << c.finestra;
  }
  std::size_t solo_principale = 0, entrambe = 0, solo_chiamata = 0;
  // The nested conditional picks which counter to raise. An entry with both flags goes to
  // `entrambe`; one that lacks `principale` goes to `solo_chiamata`.
  for (const auto& voce : kTabellaDeiPermessi) {
    (voce.principale && voce.chiamata ? entrambe : voce.principale ? solo_principale : solo_chiamata)++;
  }
  // The counts add up to 221 entries. Adding a command or changing which windows may call it has
  // to be reflected here, which makes a widened permission a deliberate step.
  EXPECT_EQ(std::tuple(solo_principale, entrambe, solo_chiamata), std::tuple(211u, 3u, 7u));
}

TEST(Permessi, PatternsMatchTheWholeLabel) {
  // The stars take "XX" and "Y". The extra "d" in the next case fails because the pattern must
  // reach the end of the label, and a lone star also accepts the empty label.
  EXPECT_TRUE(window_pattern_matches("a*b*c", "aXXbYc"));
  EXPECT_FALSE(window_pattern_matches("a*b*c", "aXXbYcd"));
  EXPECT_TRUE(window_pattern_matches("*", ""));
  EXPECT_FALSE(window_pattern_matches("principale", "principal"));
}

// The whole body's breaking off is its command's error reply; a step's is the step's error, which
// the body answers as it answers any other.
TEST(TestoDiArresto, ABodyOrAStepThatBreaksOffGivesItsOwnText) {
  const auto rotto = [] { return std::runtime_error("rotto"); };
  // The lambda does nothing but throw, so its return type is written out; deduced, it would be
  // void and choose no reply form. The exception's own text, "rotto", does not appear in the
  // reply.
  EXPECT_EQ(stopping_with("il corpo si e' fermato", [&]() -> protocol::json::Value { throw rotto(); }),
            error_reply("il corpo si e' fermato"));
  const auto passo = stopping_with("il passo si e' fermato", [&]() -> varco::Esito<int> { throw rotto(); });
  ASSERT_FALSE(passo);
  EXPECT_EQ(passo.error().error, "il passo si e' fermato");
  // A step that breaks off gives an error with text but an empty code, so a caller cannot tell it
  // by code.
  EXPECT_TRUE(passo.error().code.empty());
  // A body that ends normally has its result passed through untouched and the stopping text goes
  // unused.
  EXPECT_EQ(stopping_with("mai", [] { return varco::Esito<int>(3); }), varco::Esito<int>(3));
}

}  // namespace
}  // namespace qv::desktop::test
