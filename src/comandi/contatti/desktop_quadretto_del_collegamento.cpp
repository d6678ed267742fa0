/*
 * Turns a link code into a QR drawing: the text is trimmed, checked for its prefix and put in
 * capitals, then encoded at level L, the lowest error correction and so the roomiest. A wrong
 * prefix and a failed encoding get separate error texts.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "comandi/dispatcher.hpp"
#include "comandi/quadretto_del_link.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "qv/regole/quadretto/quadretto.hpp"

namespace qv::desktop::comandi {
namespace {
namespace json = protocol::json;

// The code point that starts at `i`, or none when the bytes there are not UTF-8.
std::optional<UChar32> code_point_at(std::string_view testo, std::size_t& i) {
  UChar32 c = 0;
  auto posizione = static_cast<std::int32_t>(i);
  // ICU's macro narrows inside itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  U8_NEXT(testo.data(), posizione, static_cast<std::int32_t>(testo.size()), c);
#pragma GCC diagnostic pop
  // U8_NEXT moves forward even over malformed bytes, where it sets c negative, so the loops in
  // trim_white_space always end.
  i = static_cast<std::size_t>(posizione);
  if (c < 0) return std::nullopt;
  return c;
}

std::string_view trim_white_space(std::string_view testo) {
  std::size_t inizio = 0;
  while (inizio < testo.size()) {
    std::size_t dopo = inizio;
    auto c = code_point_at(testo, dopo);
    if (!c || !u_isUWhiteSpace(*c)) break;
    inizio = dopo;
  }
  // The end moves past each code point that is not white space, so inner spaces stay: " ab c "
  // gives inizio 1 and fine 5, hence "ab c". Malformed bytes count as text, and a blank input
  // gives an empty view.
  std::size_t fine = inizio;
  for (std::size_t i = inizio; i < testo.size();) {
    auto c = code_point_at(testo, i);
    if (!c || !u_isUWhiteSpace(*c)) fine = i;
  }
  return testo.substr(inizio, fine - inizio);
}

std::optional<std::string> normalize_link_code(std::string_view testo) {
  const auto codice = trim_white_space(testo);
  constexpr std::string_view prefisso = "qvlink2:";
  if (codice.size() < prefisso.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefisso.size(); ++i) {
    const char c = codice[i];
    const char minuscola = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (minuscola != prefisso[i]) return std::nullopt;
  }
  // A UTF-8 continuation byte (10xxxxxx) cannot follow the colon: 0xA9 & 0xC0 is 0x80 and is
  // refused. The prefix alone passes.
  if (codice.size() > prefisso.size() && (static_cast<unsigned char>(codice[prefisso.size()]) & 0xC0) == 0x80) {
    return std::nullopt;
  }
  std::string fuori(codice);
  for (auto& c : fuori) {
    // QR's alphanumeric mode has capitals but no lower case letters. Only ASCII letters change;
    // other bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return fuori;
}

}  // namespace

json::Value desktop_quadretto_del_collegamento(const Contesto&, argomenti::desktop_quadretto_del_collegamento a) {
  const auto testo = normalize_link_code(a.codice);
  if (!testo) return error_reply("questo non e' un codice di collegamento");
  const auto qr = regole::encode_qr(*testo, regole::LivelloQr::L);
  if (!qr) return error_reply("il codice non sta in un quadretto");
  return ok_reply(quadretto_json(*qr));
}

}  // namespace qv::desktop::comandi
