/*
 * Turns digits and hashes into texts that people read aloud or compare, and filters the names
 * shown with a group link. Texts are handled as code points, decoded first and encoded again at
 * the end, so positions and lengths count characters, not bytes. One word list serves two ends:
 * group_code_words picks four words from it by hash byte, and safe_group_link_text looks for those
 * same words in a name, returning an empty text for one that could pass for such a code. The
 * functions share no mutable state and can be called in any order.
 */
#include "qv/client/facciata/testi_cifre.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "qv/crypto/hash.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client {

// Two rules hold for this list. It has exactly 256 entries, so a hash byte from 0 to 255 is a
// valid index as it stands, and it is sorted, because distinct_code_words searches it with
// binary_search. Moving or replacing a word also changes the codes that contain it, so two clients
// with different lists would show different words for the same group.
const std::array<std::string_view, 256> kParoleDelCodice = {
    "abete",    "acero",    "ago",      "ala",       "albero",   "amico",    "anello",   "ape",      "aprile",
    "argento",  "aria",     "asino",    "attore",    "avena",    "balcone",  "banco",    "basilico", "bosco",
    "braccio",  "bronzo",   "bruco",    "burro",     "cabina",   "caffe",    "calamaro", "calce",    "campo",
    "cane",     "capra",    "carbone",  "casa",      "cascata",  "castagna", "cena",     "cera",     "cielo",
    "ciliegia", "cipolla",  "circo",    "citta",     "colle",    "collina",  "coltello", "coniglio", "corda",
    "corsa",    "costa",    "cratere",  "cucina",    "cupola",   "curva",    "dado",     "dattero",  "delfino",
    "deserto",  "diamante", "dito",     "domenica",  "donna",    "duna",     "edera",    "erba",     "estate",
    "faggio",   "fame",     "fango",    "faro",      "fascia",   "febbraio", "felce",    "fenice",   "festa",
    "fiaba",    "fico",     "fienile",  "fiocco",    "fiume",    "foglia",   "fontana",  "forbici",  "forno",
    "fortezza", "fossa",    "freccia",  "freddo",    "frutto",   "fuoco",    "gallo",    "gamba",    "gatto",
    "gelso",    "gemma",    "ghiaccio", "giada",     "giallo",   "ginepro",  "giornale", "giovane",  "girasole",
    "giugno",   "gomito",   "gonna",    "grano",     "grillo",   "gruppo",   "guanto",   "guscio",   "inverno",
    "isola",    "lampo",    "lana",     "latte",     "lava",     "lavagna",  "lente",    "leone",    "lettera",
    "libro",    "limone",   "lingua",   "lino",      "luce",     "luglio",   "lupo",     "maggio",   "maglia",
    "mano",     "mappa",    "martello", "maschera",  "mattone",  "mela",     "melone",   "mercato",  "miele",
    "mille",    "mirtillo", "montagna", "morso",     "mosaico",  "motore",   "muro",     "navata",   "nave",
    "nebbia",   "nido",     "nocciola", "notte",     "nube",     "oca",      "occhio",   "oceano",   "oliva",
    "ombra",    "oro",      "orologio", "orso",      "ossigeno", "ottobre",  "palco",    "pallone",  "panca",
    "pane",     "pantera",  "pareti",   "passo",     "pausa",    "pece",     "pelle",    "pepe",     "pera",
    "pesca",    "pesce",    "piazza",   "piede",     "pietra",   "pino",     "pioggia",  "piuma",    "polvere",
    "porta",    "prato",    "prugna",   "quadro",    "quaglia",  "raccolto", "radice",   "ragno",    "rana",
    "rapa",     "remo",     "rete",     "riccio",    "riga",     "rima",     "rivista",  "roccia",   "rospo",
    "rovere",   "ruota",    "sabbia",   "sacco",     "salice",   "salto",    "scala",    "scarpa",   "scatola",
    "scudo",    "sedia",    "sentiero", "sera",      "seta",     "sfera",    "sipario",  "sonno",    "sorriso",
    "spalla",   "specchio", "spiaggia", "spina",     "stagno",   "stoffa",   "strada",   "suono",    "tacco",
    "tamburo",  "tavolo",   "teatro",   "tela",      "tempo",    "terra",    "tetto",    "tigre",    "tortora",
    "trave",    "trota",    "tuono",    "turchese",  "ulivo",    "uovo",     "urna",     "uva",      "vela",
    "veleno",   "vento",    "vernice",  "vetro",     "vicolo",   "villa",    "vino",     "volpe",    "zaino",
    "zattera",  "zebra",    "zolla",    "zucca",
};

namespace {

// Goes first into the hash of group_code_words and sets it apart from other hashes over the same
// 64 bytes; changing it changes the codes.
constexpr std::string_view kCodiceDelGruppo = "morvane/v1/codice-del-gruppo";
// Rounds after the first hash, so one code costs 5,200 digests in all. Two clients comparing a
// code must use the same count.
constexpr unsigned kGiriDelCodice = 5'199;
// Counted in code points after cleaning; the ellipsis comes on top, so a shortened name has at
// most 41.
constexpr std::size_t kNomeMostratoMax = 40;

// The words for "code" in the languages a group link is read in.
constexpr std::array<std::string_view, 9> kParoleCodice = {"codice", "code",   "codigo", "código", "код",
                                                           "コード", "代码", "رمز",    "कोड"};

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // The loop has no step of its own: next_code_point takes pos by reference and moves it past the
  // character read.
  for (std::size_t pos = 0; pos < text.size();) out.push_back(regole::next_code_point(text, pos));
  return out;
}

std::string utf8(std::span<const char32_t> points) {
  std::string out;
  for (char32_t c : points) regole::append_utf8(out, c);
  return out;
}

// Copies the characters with `separator(i)` before the character at position i.
template <class Separator>
std::string with_separators(std::string_view text, Separator separator) {
  const auto points = code_points(text);
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    out += separator(i);
    regole::append_utf8(out, points[i]);
  }
  return out;
}

// Invisible and direction-changing characters that could hide a word inside a name.
bool hides_text(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// Decides where a word ends in distinct_code_words. Digits belong to the word, so "casa7" is one
// word and does not match "casa".
bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Visible pieces joined by single spaces.
std::vector<char32_t> cleaned(std::string_view text) {
  std::vector<char32_t> out;
  bool gap = false;
  for (char32_t c : code_points(text)) {
    if (hides_text(c) || regole::is_white_space(c)) {
      gap = true;
      continue;
    }
    // The space is written only once a visible character follows, so gaps at either end vanish and
    // a run of them becomes one space: "a", a tab, a zero-width space and "b" give "a b".
    if (gap && !out.empty()) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

// Counts the different list words that stand alone in the text, which must already be in lower
// case as the list is. "notte, notte" gives 1 and "notte, vento" gives 2.
std::size_t distinct_code_words(std::string_view lowered) {
  std::set<std::string, std::less<>> found;
  std::vector<char32_t> word;
  auto close = [&] {
    const std::string w = utf8(word);
    if (std::ranges::binary_search(kParoleDelCodice, std::string_view(w))) found.insert(w);
    word.clear();
  };
  for (char32_t c : code_points(lowered)) {
    if (is_alphanumeric(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      close();
    }
  }
  // A word that runs to the end of the text has no separator after it to close it.
  if (!word.empty()) close();
  return found.size();
}

}  // namespace

std::optional<std::string> digit_group(std::string_view text, unsigned n) {
  const auto points = code_points(text);
  // Both tests keep the subspan inside the text: with nine characters the highest n, 2, takes
  // positions 6 to 8.
  if (n > 2 || points.size() != 9) return std::nullopt;
  return utf8(std::span(points).subspan(3 * n, 3));
}

// "123456789" becomes "123 456 789"; a length that is no multiple of three leaves a short last
// group.
std::string group_by_three(std::string_view text) {
  return with_separators(text, [](std::size_t i) { return i > 0 && i % 3 == 0 ? " " : ""; });
}

// "123456" becomes "1 2 3, 4 5 6". Position 0 is tested first because 0 % 3 is 0 as well and would
// put a comma at the start.
std::string spell_digits(std::string_view text) {
  return with_separators(text, [](std::size_t i) { return i == 0 ? "" : i % 3 == 0 ? ", " : " "; });
}

CifreDaDettare build_cifre_da_dettare(std::string_view digits, std::uint64_t scade_ms) {
  CifreDaDettare out{group_by_three(digits), spell_digits(digits), {}, scade_ms};
  // For a text that is not nine characters long digit_group gives nothing, so gruppi stays empty
  // while the two full texts are still filled.
  for (unsigned n = 0; n < 3; ++n) {
    if (auto group = digit_group(digits, n)) out.gruppi.push_back({*group, spell_digits(*group)});
  }
  return out;
}

std::string safe_group_link_text(std::string_view text) {
  const auto clean = cleaned(text);
  const std::string clean_text = utf8(clean);
  const std::string lowered = regole::lower_full(clean_text);
  // This matches inside longer words too, so "Decoder" is refused because of "code".
  if (std::ranges::any_of(kParoleCodice, [&](std::string_view w) { return lowered.find(w) != std::string::npos; })) {
    return {};
  }
  // One list word is common in ordinary names, as in "Casa al mare", so refusal starts at two
  // different ones.
  if (distinct_code_words(lowered) >= 2) return {};
  if (clean.size() <= kNomeMostratoMax) return clean_text;
  // A cut at 40 may leave a space at the end; it is trimmed so that the ellipsis follows a visible
  // character.
  std::string cut(regole::trim_white_space(utf8(std::span(clean).first(kNomeMostratoMax))));
  return cut + "…";
}

// The order of the two halves matters: the first 32 bytes enter every round, the last 32 only the
// first hash. Swapped halves give another code.
std::string group_code_words(std::span<const std::uint8_t, 64> bytes) {
  const ByteView a = bytes.first<32>();
  const ByteView b = bytes.last<32>();
  auto h = crypto::sha256_of_parts({as_bytes(kCodiceDelGruppo), a, b});
  for (unsigned i = 0; i < kGiriDelCodice; ++i) h = crypto::sha256_of_parts({ByteView(h), a});
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out += ' ';
    // Only the first four bytes of the digest choose words: 0 gives "abete", 255 gives "zucca",
    // and a word may come up twice.
    out += kParoleDelCodice[h[i]];
  }
  return out;
}

}  // namespace qv::client
