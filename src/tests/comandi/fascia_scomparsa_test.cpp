// The disappearing-messages strip and its memory, `scomparsa.json`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <fmt/format.h>

#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "media/scomparsa.hpp"
#include "qv/client/facciata/chiavi_locali.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::desktop::test {
namespace {

// This text stands in every reply the tests compare whole, so the order, spelling and spacing of
// the offers count. In each offer `secondi` is `quanti` times its unit: 7 days give 7 × 86400 =
// 604800.
constexpr std::string_view kOfferte =
    R"("offerte":[{"quanti":5,"secondi":300,"unita":"minuti"},{"quanti":1,"secondi":3600,"unita":"ore"},)"
    R"({"quanti":1,"secondi":86400,"unita":"giorni"},{"quanti":7,"secondi":604800,"unita":"giorni"}])";

// The defaults describe a chat in which the strip can appear, so a test names only the flags it
// changes. Designated initializers need the order of the fields kept.
struct Stato {
  bool scelta_qui = false;
  bool lettore = false;
  bool pronta = true;
  bool davanti = true;
  bool letta = true;
  bool coperta = false;
  bool gruppo = false;
};

struct Fascia : ConClient {
  // `peer` is pasted into the JSON without escaping, so it must hold no quote or backslash. The
  // doubled braces are fmt's way to write one brace.
  std::string fascia(std::string_view peer, std::uint32_t secondi, Stato s = {}) {
    return chiama("desktop_fascia_scomparsa",
                  fmt::format(R"({{"peer":"{}","secondi":{},"scelta_qui":{},"lettore_di_schermo":{},"pronta":{},)"
                              R"("davanti":{},"letta":{},"coperta":{},"gruppo":{}}})",
                              peer, secondi, s.scelta_qui, s.lettore, s.pronta, s.davanti, s.letta, s.coperta, s.gruppo));
  }
  // The reply when there is nothing to announce: the offers and the clock label are still given.
  // `orologino` is raw JSON, either an object or `null`.
  static std::string nessuna(std::string_view orologino) {
    return fmt::format(R"(ok {{"ok":{{"fascia":null,{},"orologino":{},"scade_ms":null}}}})", kOfferte, orologino);
  }
  // The raw bytes are compared, so the checks also fix the order of the keys and the absence of
  // spaces.
  std::string memoria() { return read_text(nucleo->percorsi.scomparsa); }
};

TEST_F(Fascia, ANewTimerIsAnnouncedOnceThenNothing) {
  EXPECT_EQ(fascia("p", 3'600),
            fmt::format(R"(ok {{"ok":{{"fascia":{{"durata":{{"quanti":1,"unita":"ore"}},"frase":"scadenza_avviso",)"
                        R"("genere":"accesa","secondi":3600}},{},"orologino":{{"quanti":1,"unita":"ore"}},"scade_ms":6000}}}})",
                        kOfferte));
  EXPECT_EQ(fascia("p", 3'600), nessuna(R"({"quanti":1,"unita":"ore"})"));
  // Zero after a remembered 3600 is a change like any other, but its strip has no duration.
  EXPECT_EQ(fascia("p", 0),
            fmt::format(R"(ok {{"ok":{{"fascia":{{"durata":null,"frase":"scadenza_spenta","genere":"spenta","secondi":0}},)"
                        R"({},"orologino":null,"scade_ms":6000}}}})",
                        kOfferte));
  EXPECT_EQ(fascia("p", 0), nessuna("null"));
  // Turning the timer off takes the entry out and stores no zero, which leaves an empty map.
  EXPECT_EQ(memoria(), R"({"durate":{}})");
}

TEST_F(Fascia, KindsBySentenceAndUnits) {
  struct Caso {
    std::string peer;
    std::uint32_t secondi;
    Stato stato;
    std::string_view atteso;
  };
  // Each case has its own peer because the memory lasts through the test and a repeated timer
  // would not be announced. Durations become one whole unit: 30 s is raised to 1 minute, 90000 s
  // (25 hours) gives 1 day, and 86399 s gives 23 hours, not 24.
  const std::vector<Caso> casi = {
      {"a", 300, {.scelta_qui = true}, R"("frase":"scadenza_accesa","genere":"confermata")"},
      {"b", 300, {.gruppo = true}, R"("frase":"scadenza_gruppo_avviso","genere":"accesa")"},
      {"c", 300, {.scelta_qui = true, .gruppo = true}, R"("frase":"scadenza_gruppo_accesa","genere":"confermata")"},
      {"d", 30, {}, R"("durata":{"quanti":1,"unita":"minuti"})"},
      {"e", 90'000, {}, R"("durata":{"quanti":1,"unita":"giorni"})"},
      {"f", 86'399, {}, R"("durata":{"quanti":23,"unita":"ore"})"},
      {"g", 300, {.lettore = true}, R"("scade_ms":null)"},
  };
  for (const auto& c : casi) {
    const auto r = fascia(c.peer, c.secondi, c.stato);
    EXPECT_NE(r.find(c.atteso), std::string::npos) << c.peer << ": " << r;
  }
  // A person and a group with one identifier are two chats.
  EXPECT_NE(fascia("b", 300).find(R"("genere":"accesa")"), std::string::npos);
}

TEST_F(Fascia, NothingIsLookedAtWhileTheChatCannotShowIt) {
  // Each state switches a single flag, so any one of the four is enough to hold the strip back.
  // The clock label still follows the timer.
  for (const Stato s : {Stato{.pronta = false}, Stato{.davanti = false}, Stato{.letta = false}, Stato{.coperta = true}}) {
    EXPECT_EQ(fascia("p", 3'600, s), nessuna(R"({"quanti":1,"unita":"ore"})"));
  }
  // The held-back calls must record nothing, or the announcement expected on the next line would
  // be lost.
  EXPECT_FALSE(std::filesystem::exists(nucleo->percorsi.scomparsa));
  EXPECT_NE(fascia("p", 3'600).find(R"("genere":"accesa")"), std::string::npos);
}

TEST_F(Fascia, AtTwoHundredFiftySixChatsANewOneIsAnnouncedEachTimeAndNeverStored) {
  for (int i = 0; i < 256; ++i) ASSERT_NE(fascia(fmt::format("chat-{}", i), 300).find("accesa"), std::string::npos);
  const auto piena = memoria();
  // With 256 entries stored there is no place for another chat, so the second round finds nothing
  // remembered and announces again.
  for (int volta = 0; volta < 2; ++volta) EXPECT_NE(fascia("nuova", 300).find("accesa"), std::string::npos) << volta;
  EXPECT_EQ(memoria(), piena);
  // The chats remembered still change.
  EXPECT_NE(fascia("chat-3", 3'600).find("accesa"), std::string::npos);
  EXPECT_NE(fascia("chat-4", 0).find("spenta"), std::string::npos);
  EXPECT_NE(fascia("nuova", 300).find("accesa"), std::string::npos);
}

TEST_F(Fascia, AFileThatCannotBeWrittenStillLetsTheChangeBeAnnounced) {
  auto& memoria_stato = *guscio.stati.trova<Memoria>();
  // The parent folder does not exist, so the write fails. The second round is announced too, which
  // shows that a change that could not be written is not held as remembered.
  memoria_stato.file = cartella.path() / "non-c-e" / "scomparsa.json";
  for (int volta = 0; volta < 2; ++volta) EXPECT_NE(fascia("p", 300).find("accesa"), std::string::npos) << volta;
  EXPECT_FALSE(std::filesystem::exists(memoria_stato.file));
}

TEST_F(Fascia, TheFileNamesChatsByAKeyedDigestOnly) {
  fascia("realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001", 300);
  fascia("g1", 3'600, {.gruppo = true});
  const auto chiave = qv::client::local_file_key(client(), "scomparsa");
  // Python works out the expected file on its own: HMAC-SHA256 under the local key, over
  // `persona:` or `gruppo:` followed by the identifier. `sort_keys` and the tight separators give
  // the same bytes as the program's file.
  const auto script = fmt::format(
      "import hmac,hashlib,json; k=bytes.fromhex('{}');"
      "d=lambda t: hmac.new(k,t.encode(),hashlib.sha256).hexdigest();"
      "print(json.dumps({{'durate':{{d('persona:realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001'):300,"
      "d('gruppo:g1'):3600}}}},sort_keys=True,separators=(',',':')),end='')",
      to_hex(chiave.expose()));
  // The script goes to the shell between double quotes, so it may use only single quotes inside.
  // `pclose` as the deleter also waits for the child.
  std::unique_ptr<FILE, int (*)(FILE*)> python(popen(fmt::format("{} -c \"{}\"", QV_PYTHON, script).c_str(), "r"), pclose);
  ASSERT_TRUE(python);
  std::string atteso;
  char buffer[512];
  while (auto n = std::fread(buffer, 1, sizeof buffer, python.get())) atteso.append(buffer, n);
  EXPECT_EQ(memoria(), atteso);
  // The digests are hexadecimal, so they can never contain "aci" by chance.
  EXPECT_EQ(memoria().find("aci"), std::string::npos);
}

TEST_F(Fascia, AnUnreadableFileIsEmptyAndTheNextChangeReplacesIt) {
  // In turn: cut short, a negative duration, a fractional one, an array without the object, and a
  // list where the map belongs. Each counts as empty as a whole.
  for (const auto rotto : {"{", R"({"durate":{"x":-1}})", R"({"durate":{"x":1.5}})", R"([])", R"({"durate":[1]})"}) {
    write_file(nucleo->percorsi.scomparsa, as_bytes(rotto));
    EXPECT_NE(fascia("p", 300).find("accesa"), std::string::npos) << rotto;
    EXPECT_EQ(memoria().find("\"x\""), std::string::npos);
    std::filesystem::remove(nucleo->percorsi.scomparsa);
  }
  // Kept: other members, a zero left out, the map inside a one-element array.
  auto& memoria_stato = *guscio.stati.trova<Memoria>();
  const auto chiave = qv::client::local_file_key(client(), "scomparsa");
  const auto p = chat_digest(chiave, TipoDiChat::Persona, "p");
  write_file(nucleo->percorsi.scomparsa, as_bytes(fmt::format(R"([{{"altro":1,"durate":{{"{}":300,"z":0}}}}])", p)));
  // `p` already stands at 300 in the planted file, so its outcome differs from that of `q`, which
  // is new to it.
  EXPECT_EQ(remember_chat_timer(memoria_stato, TipoDiChat::Persona, "p", 300), (EsitoDelRicordo{3, 300}));
  EXPECT_EQ(remember_chat_timer(memoria_stato, TipoDiChat::Persona, "q", 60), (EsitoDelRicordo{0, 60}));
  // The rewrite keeps only the map, without `altro`, the zero or the outer array. Keys are sorted,
  // and since the digests' order is not known beforehand, `min` and `max` supply it.
  EXPECT_EQ(memoria(), fmt::format(R"({{"durate":{{"{}":300,"{}":60}}}})", std::min(p, chat_digest(chiave, TipoDiChat::Persona, "q")),
                                   std::max(p, chat_digest(chiave, TipoDiChat::Persona, "q"))));
  // The list names the digests to keep: `q` is not in it and goes, while naming `p` twice does no
  // harm.
  prune_timer_choices(memoria_stato, {p, p});
  EXPECT_EQ(memoria(), fmt::format(R"({{"durate":{{"{}":300}}}})", p));
  forget_timer_choice(memoria_stato, TipoDiChat::Persona, "p");
  EXPECT_EQ(memoria(), R"({"durate":{}})");
}

// What stands at the memory's name in place of its file is neither read through nor waited on: a
// link to a file of the user's, a FIFO and a file past its limit each read as the empty memory,
// and the next change puts a real file there.
TEST_F(Fascia, ALinkAFifoOrAnOversizedFileAtItsNameIsNeitherFollowedNorWaitedOn) {
  const auto fuori = cartella.path() / "di-chi-usa-il-computer.json";
  const auto dove = nucleo->percorsi.scomparsa;
  const std::string dell_utente = R"({"durate":{"x":300}})";
  // Each step needs the name free, because a link or a FIFO cannot be created over an existing
  // file; the loop removes it first.
  const std::vector<std::function<void()>> piantati = {
      [&] { std::filesystem::create_symlink(fuori, dove); },
      [&] { ASSERT_EQ(::mkfifo(dove.c_str(), 0600), 0); },
      [&] { write_file(dove, Bytes(512 * 1024 + 1, ' ')); },
  };
  for (std::size_t i = 0; i < piantati.size(); ++i) {
    write_file(fuori, as_bytes(dell_utente));
    std::filesystem::remove(dove);
    piantati[i]();
    EXPECT_NE(fascia("p", 300).find("accesa"), std::string::npos) << i;
    // Writing through the link would change this file, and reading through it would carry "x" into
    // the new memory, which the last check excludes.
    EXPECT_EQ(read_text(fuori), dell_utente) << i;
    // `symlink_status` looks at the name itself, so a link left in place fails here even though
    // its target is a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dove))) << i;
    EXPECT_EQ(memoria().find("\"x\""), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace qv::desktop::test
