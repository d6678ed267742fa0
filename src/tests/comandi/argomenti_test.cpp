// Every argument notation against the values a page may send, with the shell's texts.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>

#include "comandi/argomenti.hpp"
#include "comandi/guscio_di_prova.hpp"

namespace qv::desktop::test {
namespace {

// Turns a value that was read into the text the table compares. bool is tested first because
// std::to_string(true) would give "1". Texts and secrets come back in quotes, so the text 5 shows
// as "5" and the number as 5. A SecretString is rebuilt from data() and size().
template <class T>
std::string mostra_letto(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return '"' + v + '"';
  } else if constexpr (std::is_same_v<T, SecretString>) {
    return '"' + std::string(v.data(), v.size()) + '"';
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return fmt::format("[{}]", fmt::join(v, ","));
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return fmt::format("[{}]", fmt::join(v, ","));
  } else {
    return std::to_string(v);
  }
}

// For std::optional this overload is more specialised, so overload resolution picks it over the
// general template. An empty optional shows as none without quotes, which the text "none" can't be
// mistaken for, since that one shows quoted.
template <class T>
std::string mostra_letto(const std::optional<T>& v) {
  return v ? mostra_letto(*v) : "none";
}

using Lettore = std::function<std::optional<std::string>(Estrazione&)>;

// The method is a template argument, so the lambda captures nothing and methods with different
// result types all fit the one type Lettore. The key asked for is fixed as "k", which the bodies
// and the rejection prefix in leggi rely on.
template <auto Metodo>
Lettore lettore() {
  return [](Estrazione& e) -> std::optional<std::string> {
    auto letto = (e.*Metodo)("k");
    // The outer emptiness is a rejection. For the optional notations a missing argument is a full
    // outer value around an empty inner one, which mostra_letto shows as none.
    if (!letto) return std::nullopt;
    return mostra_letto(*letto);
  };
}

// The value read, or the rejection's reason.
std::string leggi(const Lettore& lettore, Corpo corpo) {
  // A shell of its own for this reading, so the answers counted below can't come from an earlier
  // case.
  GuscioDiProva guscio;
  Estrazione e(guscio.invocazione("prova_comando", std::move(corpo)));
  auto letto = lettore(e);
  if (letto) {
    // A reading that succeeds must leave the answering to the handler: an answer already sent here
    // would reach the page as well as the command's own.
    EXPECT_TRUE(guscio.risposte().empty());
    return *letto;
  }
  // A rejection must have sent exactly one answer, and that answer must hold an error. The size is
  // tested first because [0] on an empty list is undefined. The text in parentheses equals no
  // expected value, so the caller's comparison fails and prints it.
  if (guscio.risposte().size() != 1 || guscio.risposte()[0].risposta) return "(nessun rifiuto)";
  const std::string prefisso = "invalid args `k` for command `prova_comando`: ";
  const auto& testo = guscio.risposte()[0].risposta.error();
  // The prefix names the key and the command. With it cut off, a null given to text leaves
  // "rifiuto: invalid type: null, expected a string", which is how the table writes its
  // rejections.
  if (!testo.starts_with(prefisso)) return "(altro testo) " + testo;
  return "rifiuto: " + testo.substr(prefisso.size());
}

// Puts the value into the body as raw JSON, so a text must bring its own quotes: 5 gives {"z": 1,
// "k": 5}. The member z ahead of it means k is found by name and not by being first.
std::string leggi(const Lettore& l, std::string_view valore_json) {
  return leggi(l, corpo_from_json_text(fmt::format(R"({{"z": 1, "k": {}}})", valore_json)));
}

// The notation is just a label for the failure message. What is really read depends on the reader
// beside it, so the two must be kept in step by hand.
struct CasoArgomenti {
  const char* notazione;
  Lettore lettore;
  const char* valore;  // nullptr: the key is missing
  std::string atteso;
};

TEST(Argomenti, EachNotationAcceptsItsJsonAndRejectsTheRestWithTheReadersText) {
  const auto text = lettore<&Estrazione::text>();
  const auto text_opt = lettore<&Estrazione::text_opt>();
  const auto secret = lettore<&Estrazione::secret>();
  const auto secret_opt = lettore<&Estrazione::secret_opt>();
  const auto boolean = lettore<&Estrazione::boolean>();
  const auto boolean_opt = lettore<&Estrazione::boolean_opt>();
  const auto byte = lettore<&Estrazione::byte>();
  const auto byte_opt = lettore<&Estrazione::byte_opt>();
  const auto u32 = lettore<&Estrazione::u32>();
  const auto i32 = lettore<&Estrazione::i32>();
  const auto u64 = lettore<&Estrazione::u64>();
  const auto i64 = lettore<&Estrazione::i64>();
  const auto u64_opt = lettore<&Estrazione::u64_opt>();
  const auto texts = lettore<&Estrazione::texts>();
  const auto bytes = lettore<&Estrazione::bytes>();
  const auto bytes_opt = lettore<&Estrazione::bytes_opt>();
  // Shared by the required notations when k is absent. The optional ones answer none there, and
  // also for null, while a required one calls null a wrong type.
  const std::string missing = "rifiuto: command prova_comando missing required key k";

  // Two kinds of rejection are told apart. "invalid type" is the wrong JSON kind, "invalid value"
  // an integer outside the range: a byte given 256 is an invalid value, but 3.0 is an invalid type
  // though it is whole, and is printed as 3. The same goes for 1e3, shown as 1000. The integer
  // rows sit on both sides of each limit, so 9223372036854775807 reads as int64 and one more does
  // not. In a list the first wrong element is the one named, so [1,2] given to [text] blames 1.
  const std::vector<CasoArgomenti> casi = {
      {"text", text, R"("")", R"("")"},
      {"text", text, R"("ciao")", R"("ciao")"},
      {"text", text, nullptr, missing},
      {"text", text, "null", "rifiuto: invalid type: null, expected a string"},
      {"text", text, "5", "rifiuto: invalid type: integer `5`, expected a string"},
      {"text", text, "true", "rifiuto: invalid type: boolean `true`, expected a string"},
      {"text", text, "[]", "rifiuto: invalid type: sequence, expected a string"},
      {"text", text, "{}", "rifiuto: invalid type: map, expected a string"},
      {"text?", text_opt, nullptr, "none"},
      {"text?", text_opt, "null", "none"},
      {"text?", text_opt, R"("x")", R"("x")"},
      {"text?", text_opt, "1", "rifiuto: invalid type: integer `1`, expected a string"},
      {"text!", secret, R"("frase")", R"("frase")"},
      {"text!", secret, nullptr, missing},
      {"text!", secret, "null", "rifiuto: invalid type: null, expected a string"},
      {"text!", secret, "7", "rifiuto: invalid type: integer `7`, expected a string"},
      {"text!?", secret_opt, nullptr, "none"},
      {"text!?", secret_opt, "null", "none"},
      {"text!?", secret_opt, "false", "rifiuto: invalid type: boolean `false`, expected a string"},
      {"bool", boolean, "true", "true"},
      {"bool", boolean, "false", "false"},
      {"bool", boolean, nullptr, missing},
      {"bool", boolean, "null", "rifiuto: invalid type: null, expected a boolean"},
      {"bool", boolean, "1", "rifiuto: invalid type: integer `1`, expected a boolean"},
      {"bool", boolean, R"("true")", R"(rifiuto: invalid type: string "true", expected a boolean)"},
      {"bool?", boolean_opt, "null", "none"},
      {"byte", byte, "0", "0"},
      {"byte", byte, "255", "255"},
      {"byte", byte, "256", "rifiuto: invalid value: integer `256`, expected u8"},
      {"byte", byte, "-1", "rifiuto: invalid value: integer `-1`, expected u8"},
      {"byte", byte, "3.0", "rifiuto: invalid type: floating point `3`, expected u8"},
      {"byte?", byte_opt, nullptr, "none"},
      {"byte?", byte_opt, "256", "rifiuto: invalid value: integer `256`, expected u8"},
      {"uint32", u32, "4294967295", "4294967295"},
      {"uint32", u32, "4294967296", "rifiuto: invalid value: integer `4294967296`, expected u32"},
      {"uint32", u32, "-1", "rifiuto: invalid value: integer `-1`, expected u32"},
      {"uint32", u32, "3.0", "rifiuto: invalid type: floating point `3`, expected u32"},
      {"uint32", u32, "1e3", "rifiuto: invalid type: floating point `1000`, expected u32"},
      {"uint32", u32, R"("3")", R"(rifiuto: invalid type: string "3", expected u32)"},
      {"uint32", u32, "null", "rifiuto: invalid type: null, expected u32"},
      {"int32", i32, "-2147483648", "-2147483648"},
      {"int32", i32, "2147483647", "2147483647"},
      {"int32", i32, "2147483648", "rifiuto: invalid value: integer `2147483648`, expected i32"},
      {"int32", i32, "-2147483649", "rifiuto: invalid value: integer `-2147483649`, expected i32"},
      {"int32", i32, "-120", "-120"},
      {"uint64", u64, "18446744073709551615", "18446744073709551615"},
      {"uint64", u64, "-1", "rifiuto: invalid value: integer `-1`, expected u64"},
      {"uint64", u64, "1e3", "rifiuto: invalid type: floating point `1000`, expected u64"},
      {"uint64?", u64_opt, "null", "none"},
      {"int64", i64, "-9223372036854775808", "-9223372036854775808"},
      {"int64", i64, "9223372036854775807", "9223372036854775807"},
      {"int64", i64, "9223372036854775808", "rifiuto: invalid value: integer `9223372036854775808`, expected i64"},
      {"int64", i64, "-5", "-5"},
      {"int64", i64, R"("5")", R"(rifiuto: invalid type: string "5", expected i64)"},
      {"[text]", texts, "[]", "[]"},
      {"[text]", texts, R"(["a","b"])", "[a,b]"},
      {"[text]", texts, R"(["a",1])", "rifiuto: invalid type: integer `1`, expected a string"},
      {"[text]", texts, "[1,2]", "rifiuto: invalid type: integer `1`, expected a string"},
      {"[text]", texts, R"("a")", R"(rifiuto: invalid type: string "a", expected a sequence)"},
      {"[byte]", bytes, "[]", "[]"},
      {"[byte]", bytes, "[0,2,255]", "[0,2,255]"},
      {"[byte]", bytes, "[256]", "rifiuto: invalid value: integer `256`, expected u8"},
      {"[byte]", bytes, "[-1]", "rifiuto: invalid value: integer `-1`, expected u8"},
      {"[byte]", bytes, "[1.0]", "rifiuto: invalid type: floating point `1`, expected u8"},
      {"[byte]", bytes, R"(["a"])", R"(rifiuto: invalid type: string "a", expected u8)"},
      {"[byte]?", bytes_opt, nullptr, "none"},
  };
  for (const auto& caso : casi) {
    // Without a value the body is {"z": 1}: still an object, so what is tested is the missing key
    // and not an empty body.
    const std::string visto = caso.valore ? leggi(caso.lettore, caso.valore)
                                          : leggi(caso.lettore, corpo_from_json_text(R"({"z": 1})"));
    EXPECT_EQ(visto, caso.atteso) << caso.notazione << " given " << (caso.valore ? caso.valore : "(missing)");
  }
}

TEST(Argomenti, ABytesBodyRejectsEveryNotationItsOwnWay) {
  // The optional notations reject here too, where a JSON body without the key would give them
  // none. Bytes have no keys to be missing, so a caller that sends the wrong kind of body is told
  // so.
  const std::string atteso =
      "rifiuto: command prova_comando expected a value for key k but the IPC call used a bytes payload";
  // These readers return different types, yet one list can hold them because lettore wraps each as
  // a Lettore.
  for (const auto& l : {lettore<&Estrazione::text>(), lettore<&Estrazione::text_opt>(),
                        lettore<&Estrazione::secret_opt>(), lettore<&Estrazione::u64>(),
                        lettore<&Estrazione::bytes_opt>()}) {
    EXPECT_EQ(leggi(l, Corpo{Bytes{1, 2, 3}}), atteso);
  }
}

TEST(Argomenti, ABodyThatIsNoObjectHasNoKeys) {
  // An array parses as JSON but holds no members, so a required key is reported as missing, with
  // the same text as for an object that lacks it.
  EXPECT_EQ(leggi(lettore<&Estrazione::text>(), corpo_from_json_text("[1]")),
            "rifiuto: command prova_comando missing required key k");
  // The body is the text "k" itself. It doesn't count as a key of that name, so the optional
  // reading gives none.
  EXPECT_EQ(leggi(lettore<&Estrazione::text_opt>(), corpo_from_json_text("\"k\"")), "none");
}

// A member whose value does not read, a text with a lone surrogate say, is the one the refusal
// names, whichever argument is asked for first, with the reader's words.
TEST(Argomenti, AMemberThatDoesNotReadIsTheOneTheRefusalNames) {
  for (const auto* corpo : {R"({"k": "x", "testo": "ciao \udc00"})", R"({"testo": "ciao \ud800", "k": "x"})",
                            R"({"testo": "ciao \ud800\u0041", "k": "x"})"}) {
    GuscioDiProva guscio;
    Estrazione e(guscio.invocazione("prova_comando", corpo_from_json_text(corpo)));
    // k itself holds a good text, but the reading still fails because of the other member.
    EXPECT_FALSE(e.text("k")) << corpo;
    // Stops the test here on a wrong count, since the next line takes the first answer by index.
    ASSERT_EQ(guscio.risposte().size(), 1u) << corpo;
    const auto& testo = guscio.risposte()[0].risposta.error();
    EXPECT_TRUE(testo.starts_with("invalid args `testo` for command `prova_comando`: ")) << testo;
    EXPECT_NE(testo.find("surrogate"), std::string::npos) << testo;
  }
}

TEST(Argomenti, APassphraseLeavesNoCopyInTheBody) {
  GuscioDiProva guscio;
  Estrazione e(guscio.invocazione("prova_comando", corpo_from_json_text(R"({"k": "segreta"})")));
  // Reading the secret takes the text out of the body, so it can be read this way once.
  auto letto = e.secret("k");
  ASSERT_TRUE(letto);
  EXPECT_EQ(std::string(letto->data(), letto->size()), "segreta");
  // What the handler would read of the body afterwards is no longer the passphrase.
  auto ancora = e.text("k");
  ASSERT_TRUE(ancora);
  // The key is still there with an empty text, so the second reading succeeds instead of reporting
  // a missing key.
  EXPECT_EQ(*ancora, "");
}

}  // namespace
}  // namespace qv::desktop::test
