/*
 * Turns a panic's location and backtrace text into a bounded report, and checks finished reports
 * against the same rules. Each scrubber takes raw text and gives back a reduced form, or nothing
 * when the text does not fit its rule. report_from_panic passes the file paths through scrub_path,
 * computes the fingerprint and drops trailing frames until the JSON fits. is_clean_report runs the
 * scrubbers again and wants each value to come back unchanged, so a scrubber's output must be its
 * own scrub: a rule that broke this would have its own reports refused.
 */
#include "qv/client/guasti/filtro.hpp"

#include <algorithm>
#include <charconv>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::guasti {
namespace {

using protocol::FrameDelRapporto;
using protocol::Rapporto;

// Plain ranges, not the locale's idea of a letter: the bytes of a non-ASCII UTF-8 character fail
// both tests and so make the scrubbers refuse the text.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text, so the scrubbers test for emptiness themselves.
bool all_in(std::string_view testo, std::string_view altri) {
  return std::all_of(testo.begin(), testo.end(), [&](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || altri.find(c) != std::string_view::npos;
  });
}

std::string_view after_last_slash(std::string_view testo) {
  const auto barra = testo.rfind('/');
  return barra == std::string_view::npos ? testo : testo.substr(barra + 1);
}

// Clean under its rule: absent, the unknown marker, or what the rule gives back whole.
template <class Regola>
bool clean_or_unknown(const std::optional<std::string>& valore, Regola regola) {
  if (!valore || *valore == kIgnoto) return true;
  const auto pulito = regola(*valore);
  return pulito && *pulito == *valore;
}

std::string optional_text(const std::optional<std::string>& v) { return v.value_or(""); }

// An absent number gives empty text while zero gives "0", so the fingerprint keeps the two apart.
template <class N>
std::string optional_number(const std::optional<N>& v) {
  return v ? std::to_string(*v) : std::string();
}

// The enum's value is the index, so the tags must stay in the order of the enumerators.
std::string_view platform_text(protocol::Piattaforma p) {
  return protocol::json::UnitEnum<protocol::Piattaforma>::tags[static_cast<std::size_t>(p)];
}
std::string_view kind_text(protocol::TipoGuasto t) {
  return protocol::json::UnitEnum<protocol::TipoGuasto>::tags[static_cast<std::size_t>(t)];
}

// The frames of a backtrace text, in order, at most kFrameDallaTraccia.
std::vector<FrameDelRapporto> frames_of_backtrace(std::string_view traccia) {
  constexpr std::string_view kInizio = "file: \"";
  constexpr std::string_view kRiga = ", line: ";
  std::vector<FrameDelRapporto> frame;
  auto pos = traccia.find(kInizio);
  while (pos != std::string_view::npos && frame.size() < kFrameDallaTraccia) {
    const auto inizio = pos + kInizio.size();
    const auto prossimo = traccia.find(kInizio, inizio);
    // One piece runs from just after a marker to the next marker, so a line number is not borrowed
    // from the following frame.
    const auto pezzo = traccia.substr(inizio, prossimo == std::string_view::npos ? std::string_view::npos : prossimo - inizio);
    // Moved on before the first `continue`; otherwise a skipped piece would be read again forever.
    pos = prossimo;
    const auto virgolette = pezzo.find('"');
    if (virgolette == std::string_view::npos) continue;
    std::optional<std::uint32_t> riga;
    // The line must follow the closing quote directly. Without it the frame is still kept, with no
    // line.
    if (const auto resto = pezzo.substr(virgolette + 1); resto.starts_with(kRiga)) {
      const auto cifre = resto.substr(kRiga.size());
      const auto fine = std::find_if_not(cifre.begin(), cifre.end(), is_ascii_digit);
      std::uint32_t n = 0;
      const auto* primo = cifre.data();
      const auto* ultimo = primo + (fine - cifre.begin());
      // The whole run of digits must fit 32 bits: 4294967295 is taken, 4294967296 leaves the line
      // absent.
      if (auto [p, ec] = std::from_chars(primo, ultimo, n); primo != ultimo && ec == std::errc{} && p == ultimo) riga = n;
    }
    auto file = scrub_path(pezzo.substr(0, virgolette));
    // Frames of the runtime's library and of the fault code itself are left out. They do not count
    // towards kFrameDallaTraccia, as the loop counts the frames kept.
    if (!file || file->starts_with("library/") || file->find("/src/guasti/") != std::string::npos) continue;
    frame.push_back(FrameDelRapporto{{}, {}, {}, {}, {}, std::move(*file), riga});
  }
  return frame;
}

// Absent when the report cannot be serialized; both callers treat that like a report that is too
// large.
std::optional<std::size_t> json_size(const Rapporto& r) {
  auto json = protocol::serialize_rapporto_checked(r);
  if (!json) return std::nullopt;
  return json->size();
}

// One cut: below the package folder, the runtime's library or the file name.
std::string_view cut_to_package(std::string_view v) {
  constexpr std::string_view kRegistro = "/registry/src/";
  constexpr std::string_view kLibreria = "/library/";
  // The folder right after the marker goes too: "/x/registry/src/index-1/pkg-1.0/src/a.rs" becomes
  // "pkg-1.0/src/a.rs". With nothing below that folder the result is empty, which scrub_path
  // refuses.
  if (const auto r = v.find(kRegistro); r != std::string_view::npos) {
    const auto dopo = v.substr(r + kRegistro.size());
    const auto barra = dopo.find('/');
    return barra == std::string_view::npos ? std::string_view{} : dopo.substr(barra + 1);
  }
  // Starts one past the slash, so "library/" stays in front; frames_of_backtrace knows the
  // runtime's frames by it.
  if (const auto l = v.find(kLibreria); l != std::string_view::npos) return v.substr(l + 1);
  // An absolute path, or one with a drive letter such as "C:/x/a.cpp", keeps its file name alone.
  // Other relative paths pass unchanged.
  if (v.starts_with('/') || v.find(':') != std::string_view::npos) return after_last_slash(v);
  return v;
}

}  // namespace

std::optional<std::string> scrub_path(std::string_view testo) {
  std::string percorso(testo);
  // Done first, since the markers and the checks below know one separator. `v` looks into this
  // copy, hence the new string at the return.
  std::replace(percorso.begin(), percorso.end(), '\\', '/');
  std::string_view v = percorso;
  // Cut again until nothing changes: a path that holds two markers would otherwise scrub to a
  // text that is not its own scrub, and the check would refuse the report. Each cut shortens.
  for (std::string_view prima; prima != v;) {
    prima = v;
    v = cut_to_package(v);
  }
  if (v.empty() || v.size() > 160 || !all_in(v, "-./_")) return std::nullopt;
  for (std::size_t inizio = 0;;) {
    const auto barra = v.find('/', inizio);
    const auto parte = v.substr(inizio, barra == std::string_view::npos ? std::string_view::npos : barra - inizio);
    // Refuses "a//b", a trailing slash and any step upwards. The last part is tested too, because
    // the loop ends after this check.
    if (parte.empty() || parte == "..") return std::nullopt;
    if (barra == std::string_view::npos) break;
    inizio = barra + 1;
  }
  return std::string(v);
}

std::optional<std::string> scrub_binary_name(std::string_view testo) {
  // Takes either separator, since the text is not normalized here as it is in scrub_path.
  const auto barra = testo.find_last_of("/\\");
  const auto nome = barra == std::string_view::npos ? testo : testo.substr(barra + 1);
  if (nome.empty() || nome.size() > 64 || !all_in(nome, "+-._")) return std::nullopt;
  return std::string(nome);
}

std::optional<std::string> scrub_frame_id(std::string_view testo) {
  std::string id;
  for (char c : testo) {
    if (c == '-') continue;
    id.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  const bool esadecimale = std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
  // Measured after the dashes are gone: a 36-character UUID counts as 32 digits. Dashes and case
  // are evened out, so two spellings of one id give the same text.
  if (id.size() < 16 || id.size() > 64 || !esadecimale) return std::nullopt;
  return id;
}

// Cuts at slashes but not at dots: "a.b/c.D$1" gives "c.D$1". The first character may not be a
// digit or a dot.
std::optional<std::string> scrub_class_name(std::string_view testo) {
  const auto nome = after_last_slash(testo);
  if (nome.empty() || nome.size() > 200) return std::nullopt;
  if (!is_ascii_letter(nome.front()) && nome.front() != '_' && nome.front() != '$') return std::nullopt;
  if (!all_in(nome, "_$.")) return std::nullopt;
  return std::string(nome);
}

// Nothing is cut here: the name comes back whole or not at all. The angle brackets let names such
// as "<init>" through.
std::optional<std::string> scrub_method_name(std::string_view testo) {
  if (testo.empty() || testo.size() > 120 || !all_in(testo, "_$<>-")) return std::nullopt;
  return std::string(testo);
}

// Takes the first run of digits and dots: "v14.0.1-beta" gives "14.0.1". Text without a digit
// gives nothing, so is_clean_report refuses an empty version.
std::optional<std::string> version_text(std::string_view testo) {
  const auto cifra = std::find_if(testo.begin(), testo.end(), is_ascii_digit);
  if (cifra == testo.end()) return std::nullopt;
  const auto fine = std::find_if_not(cifra, testo.end(), [](char c) { return is_ascii_digit(c) || c == '.'; });
  // Cut from the text, so that its length is bounded by the text's (GCC 12 at -O2 otherwise
  // takes the searches below for reads past any object).
  const std::string_view corsa =
      testo.substr(static_cast<std::size_t>(cifra - testo.begin()), static_cast<std::size_t>(fine - cifra));
  const auto primo = corsa.find('.');
  const auto secondo = primo == std::string_view::npos ? primo : corsa.find('.', primo + 1);
  const auto lungo = [](std::string_view parte) { return parte.size() > 6; };
  if (primo == std::string_view::npos) {
    if (lungo(corsa)) return std::nullopt;
  } else if (secondo == std::string_view::npos) {
    if (lungo(corsa.substr(0, primo)) || lungo(corsa.substr(primo + 1))) return std::nullopt;
  } else if (lungo(corsa.substr(0, primo)) || lungo(corsa.substr(primo + 1, secondo - primo - 1)) ||
             lungo(corsa.substr(secondo + 1))) {
    return std::nullopt;
  }
  return std::string(corsa);
}

// Hashes what tells one fault from another. Version, hour, count and frame id stay out, so the
// same fault keeps its fingerprint across them.
std::string report_fingerprint(const Rapporto& r) {
  std::string testo = std::string(kind_text(r.tipo)) + "|" + std::string(platform_text(r.piattaforma)) + "|" +
                      optional_text(r.classe) + "|" + optional_text(r.causa);
  for (std::size_t i = 0; i < r.frame.size() && i < kFrameNellaFirma; ++i) {
    const auto& f = r.frame[i];
    testo += "|" + optional_text(f.bin) + ":" + optional_number(f.off) + ":" + optional_text(f.classe) + ":" +
             optional_text(f.metodo) + ":" + optional_text(f.file) + ":" + optional_number(f.riga);
  }
  const auto digest = crypto::sha256(as_bytes(testo));
  // Half of the digest, 16 bytes, which makes 32 hex digits.
  return to_hex(ByteView(digest.data(), 16));
}

Rapporto report_from_panic(const ContestoDelDispositivo& contesto, std::string_view file,
                           std::optional<std::uint32_t> riga, std::string_view traccia, std::uint64_t adesso_s) {
  Rapporto r;
  r.formato = std::string(protocol::kFormatoRapporto);
  r.piattaforma = contesto.piattaforma;
  r.app = contesto.app;
  r.build = contesto.build;
  r.sistema = contesto.sistema;
  r.dispositivo = contesto.dispositivo;
  r.api = contesto.api;
  r.abi = contesto.abi;
  r.memoria = contesto.memoria;
  r.tipo = protocol::TipoGuasto::Panico;
  // Rounded down to the hour, 7300 to 7200; is_clean_report refuses any other remainder.
  r.ora = adesso_s - adesso_s % 3600;
  r.volte = 1;
  // The place of the panic comes first and is kept even when its path is refused, under the
  // unknown marker. It counts towards kFrameMassimi.
  r.frame.push_back(FrameDelRapporto{{}, {}, {}, {}, {}, scrub_path(file).value_or(std::string(kIgnoto)), riga});
  for (auto& f : frames_of_backtrace(traccia)) {
    if (r.frame.size() >= kFrameMassimi) break;
    r.frame.push_back(std::move(f));
  }
  r.firma = report_fingerprint(r);
  // Frames go from the end, so the place of the panic is the last to be dropped. The fingerprint
  // is taken again each time because a dropped frame may have been part of it. The loop also ends
  // when no frame is left.
  for (auto misura = json_size(r); (!misura || *misura > kRapportoMassimo) && !r.frame.empty(); misura = json_size(r)) {
    r.frame.pop_back();
    r.firma = report_fingerprint(r);
  }
  return r;
}

bool is_clean_report(const Rapporto& r) {
  if (r.formato != protocol::kFormatoRapporto) return false;
  if (version_text(r.app) != r.app || version_text(r.sistema) != r.sistema) return false;
  if (!is_device_class(r.dispositivo)) return false;
  if (r.abi && *r.abi != kIgnoto && !known_abi(*r.abi)) return false;
  if (r.memoria && !is_memory_class(*r.memoria)) return false;
  if (!clean_or_unknown(r.classe, scrub_class_name) || !clean_or_unknown(r.causa, scrub_class_name)) return false;
  if (r.ora % 3600 != 0) return false;
  if (r.frame.size() > kFrameMassimi) return false;
  for (const auto& f : r.frame) {
    if (!clean_or_unknown(f.bin, scrub_binary_name) || !clean_or_unknown(f.id, scrub_frame_id) ||
        !clean_or_unknown(f.classe, scrub_class_name) || !clean_or_unknown(f.metodo, scrub_method_name) ||
        !clean_or_unknown(f.file, scrub_path))
      return false;
  }
  // Computed from the values as they stand, so a change to a hashed field without a new
  // fingerprint is refused.
  if (r.firma != report_fingerprint(r)) return false;
  const auto misura = json_size(r);
  return misura && *misura <= kRapportoMassimo;
}

}  // namespace qv::client::guasti
