/*
 * Checks usernames, compares them with reserved names and builds placeholder names from identity
 * addresses. normalize_username applies the spelling rules. The reserved test compares skeletons,
 * in which look-alike characters become one and separators and repeats disappear; the reserved
 * words go through the same function, so both sides match. A placeholder is a fixed word, a dot
 * and hex digits of a digest, so one address gives the same name each time.
 */
#include "qv/protocol/nomi_e_link/username.hpp"

#include <algorithm>
#include <array>

#include <unicode/utf8.h>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/invariant.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {
namespace {

// Matched anywhere in a name, while the first list below needs the whole name and the second its
// beginning.
constexpr std::string_view kProductWord = "morvane";

// Close spellings need no entry of their own, because skeletons are compared: "supp0rt" and
// "sup.port" both become "suport", as "support" does.
constexpr std::array<std::string_view, 137> kReservedWords{
    "assistenza", "supporto", "sicurezza", "verifica", "staff", "ufficiale", "aiuto", "support", "help",
    "helpdesk", "servizioclienti", "serviziclienti", "assistenzaclienti", "customercare", "customerservice",
    "security", "safety", "moderatore", "moderazione", "moderator", "moderation", "abusi", "abuse",
    "segnalazioni", "segnalazione", "privacy", "legale", "fatturazione", "pagamenti", "billing", "polizia",
    "poliziadistato", "poliziapostale", "commissariato", "questura", "carabinieri", "guardiadifinanza",
    "guardiafinanza", "vigilidelfuoco", "vigilifuoco", "protezionecivile", "crocerossa", "emergenza",
    "emergenze", "soccorso", "ambulanza", "sos", "prefettura", "procura", "tribunale", "agenziaentrate",
    "agenziadelleentrate", "garanteprivacy", "inps", "admin", "administrator", "amministratore",
    "amministrazione", "root", "superuser", "sudo", "system", "sistema", "daemon", "null", "undefined", "nan",
    "none", "nil", "true", "false", "void", "vuoto", "api", "www", "web", "mail", "email", "noreply",
    "donotreply", "postmaster", "webmaster", "hostmaster", "test", "testing", "prova", "demo", "esempio",
    "example", "placeholder", "default", "predefinito", "localhost", "server", "client", "bot", "robot",
    "service", "servizio", "static", "assets", "media", "index", "home", "app", "blog", "cdn", "info",
    "sconosciuto", "sconosciuta", "sconosciuti", "eliminato", "eliminata", "cancellato", "cancellata",
    "rimosso", "rimossa", "bloccato", "bloccata", "anonimo", "anonima", "verificato", "verificata", "verified",
    "nonverificato", "utente", "nessuno", "unknown", "deleted", "blocked", "removed", "anonymous", "unverified",
    "official", "nobody", "user", "deleteduser",
};

// The size must equal the number of words. A missing word would leave an empty prefix, and every
// name starts with that.
constexpr std::array<std::string_view, 70> kReservedPrefixes{
    "ministero", "ministro", "comunedi", "cittadi", "municipio", "prefettura", "questura", "commissariato",
    "ambasciata", "consolato", "tribunale", "procuradella", "regione", "provinciadi", "protezionecivile",
    "agenziadelle", "agenziaentrate", "guardiadi", "poliziadi", "carabinieri", "vigilidel", "ospedaledi",
    "universitadi", "aziendasanitaria", "governo", "ministry", "cityof", "townof", "cityhall", "townhall",
    "municipality", "countyof", "embassy", "consulate", "government", "federal", "national", "department",
    "deptof", "bureauof", "university", "hospital", "sheriff", "customs", "revenue", "taxoffice",
    "unitednations", "mairie", "ministere", "prefecture", "ambassade", "communede", "gendarmerie", "republique",
    "ayuntamiento", "ministerio", "embajada", "gobierno", "prefeitura", "camaramunicipal", "policia",
    "ministerium", "botschaft", "rathaus", "gemeinde", "stadtverwaltung", "polizei", "bundes", "kommune",
    "regjeringen",
};

template <std::size_t N>
std::vector<std::string> skeletons_of(const std::array<std::string_view, N>& words) {
  std::vector<std::string> out;
  out.reserve(N);
  for (auto word : words) out.push_back(username_skeleton(word));
  return out;
}

bool is_username_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// The reserved-name fold of one lower-cased character; 0 drops it.
char fold_reserved(UChar32 c) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
  switch (c) {
    // One s is enough, since the skeleton merges a double s anyway.
    case U'ß': return 's';
    case U'à': case U'á': case U'â': case U'ã': case U'ä': case U'å': return 'a';
    case U'ç': return 'c';
    case U'è': case U'é': case U'ê': case U'ë': return 'e';
    case U'ì': case U'í': case U'î': case U'ï': return 'i';
    case U'ñ': return 'n';
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': return 'o';
    case U'ù': case U'ú': case U'û': case U'ü': return 'u';
    // Cyrillic letters that look like Latin ones.
    case U'\u0430': return 'a';
    case U'\u0435': return 'e';
    case U'\u043e': return 'o';
    case U'\u0440': return 'p';
    case U'\u0441': return 'c';
    case U'\u0443': return 'y';
    case U'\u0445': return 'x';
    // Separators, spaces, unmapped letters and the negative value that U8_NEXT gives for bad UTF-8
    // all end here. Being dropped, they do not break up a reserved word: "sup-port" folds to
    // "support".
    default: return 0;
  }
}

std::string fold_for_reserved_test(std::string_view name) {
  auto lower = detail::to_lower_full(name);
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::string out;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (char folded = fold_reserved(c)) out.push_back(folded);
  }
  return out;
}

}  // namespace

std::expected<std::string, ProtocolError> normalize_username(std::string_view text) {
  // Trimming and lower-casing come first, so the length limits count the bytes of the result and
  // not of the input.
  auto lower = detail::to_lower_full(detail::trim_white_space(text));
  if (lower.size() < kUsernameMinBytes || lower.size() > kUsernameMaxBytes)
    return std::unexpected(ProtocolError::invalid_username(UsernameRule::Lunghezza));
  // This goes byte by byte. The bytes of a non-ASCII character match none of the ranges, so such a
  // name fails here.
  if (!std::all_of(lower.begin(), lower.end(), is_username_char))
    return std::unexpected(ProtocolError::invalid_username(UsernameRule::Caratteri));
  // Reading the first byte relies on the length test having refused an empty name.
  if (lower[0] < 'a' || lower[0] > 'z') return std::unexpected(ProtocolError::invalid_username(UsernameRule::PrimaLettera));
  // A dot at the start has already failed the first-letter rule, so just the end and double dots
  // are left to test.
  if (lower.find("..") != std::string::npos || lower.back() == '.')
    return std::unexpected(ProtocolError::invalid_username(UsernameRule::Punti));
  return lower;
}

// The order of the steps matters. Separators go first, so that an r and an n with one between them
// still meet: "adr_nin" gives "admin". Repeats are merged last, after look-alikes have become
// equal: "null" turns into "nuii" and then "nui". The result is for comparing, not for display,
// and capitals pass through unmapped, so the text should be lower-case.
std::string username_skeleton(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (c != '_' && c != '.') kept.push_back(c);

  std::string merged;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == 'r' && i + 1 < kept.size() && kept[i + 1] == 'n') {
      merged.push_back('m');
      ++i;
    } else {
      merged.push_back(kept[i]);
    }
  }

  std::string out;
  for (char c : merged) {
    switch (c) {
      case '0': c = 'o'; break;
      case '1': case 'l': c = 'i'; break;
      case '3': c = 'e'; break;
      case '4': c = 'a'; break;
      case '5': c = 's'; break;
      case '7': c = 't'; break;
      case '8': c = 'b'; break;
      default: break;
    }
    if (out.empty() || out.back() != c) out.push_back(c);
  }
  return out;
}

bool is_reserved_username(std::string_view name) {
  // The skeletons are built on the first call and kept for later ones.
  static const auto word_skeletons = skeletons_of(kReservedWords);
  static const auto prefix_skeletons = skeletons_of(kReservedPrefixes);
  static const auto product = username_skeleton(kProductWord);
  static const auto placeholder = username_skeleton(kPlaceholderWord);

  auto folded = fold_for_reserved_test(name);
  // A name written wholly in characters without a mapping folds to nothing. There is nothing to
  // compare, so it is not reserved.
  if (folded.empty()) return false;
  auto s = username_skeleton(folded);
  if (s.find(product) != std::string::npos) return true;
  // The beginning is enough here, so a name that merely resembles a placeholder is reserved too.
  if (s.starts_with(placeholder)) return true;
  if (std::find(word_skeletons.begin(), word_skeletons.end(), s) != word_skeletons.end()) return true;
  return std::any_of(prefix_skeletons.begin(), prefix_skeletons.end(), [&](const std::string& p) { return s.starts_with(p); });
}

std::string placeholder_username(const Digest32& digest) {
  auto name = std::string(kPlaceholderWord) + "." + to_hex(digest).substr(0, kPlaceholderHexDigits);
  // The name should already be in normal form. The check catches a change to the word or the digit
  // count that would break the username rules.
  auto normalised = normalize_username(name);
  if (!normalised || *normalised != name) broken_invariant("il segnaposto e' uno username valido per costruzione");
  return name;
}

std::string placeholder_username_for_address(const IdentityAddress& address) {
  auto text = address_to_text(address);
  // The digest depends on both the label and the text form of the address, so changing either one
  // changes the placeholder names.
  return placeholder_username(crypto::sha256_of_parts({as_bytes(kPlaceholderLabel), as_bytes(text)}));
}

std::string placeholder_tag_for_address(const IdentityAddress& address) {
  // Skips the word and its dot and takes the first hex digits, so the tag is always a part of the
  // full placeholder name.
  return placeholder_username_for_address(address).substr(kPlaceholderWord.size() + 1, kPlaceholderTagLength);
}

bool is_placeholder_username(std::string_view text) {
  // The exact length comes first, which keeps the index of the dot below within the text.
  if (text.size() != kPlaceholderWord.size() + 1 + kPlaceholderHexDigits) return false;
  if (!text.starts_with(kPlaceholderWord) || text[kPlaceholderWord.size()] != '.') return false;
  auto digits = text.substr(kPlaceholderWord.size() + 1);
  // Capital hex digits are refused, since placeholder_username does not write them.
  // looks_like_placeholder is the looser test.
  return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool looks_like_placeholder(std::string_view username) {
  static const auto placeholder = username_skeleton(kPlaceholderWord);
  // Goes straight to the skeleton without the fold for capitals and accents, so it expects a name
  // in the form that normalize_username returns.
  return username_skeleton(username).starts_with(placeholder);
}

}  // namespace qv::protocol
