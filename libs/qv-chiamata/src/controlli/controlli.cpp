#include "qv/chiamata/controlli/controlli.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/json/members.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::chiamata {

namespace {

using protocol::SegnaleChiamata;

// The text cut after every line feed; each piece keeps its feed, a last piece without one
// counts too.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start < text.size();) {
    auto feed = text.find('\n', start);
    auto end = feed == std::string_view::npos ? text.size() : feed + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

bool is_blank(std::string_view piece) { return regole::trim_white_space(piece).empty(); }

// A line the call window's stack takes as a candidate: it skips blanks before the line and after
// its "a=".
bool is_candidate_attribute(std::string_view piece) {
  piece = regole::trim_start_where(piece, regole::is_white_space);
  return piece.starts_with("a=") &&
         regole::trim_start_where(piece.substr(2), regole::is_white_space).starts_with("candidate:");
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_fingerprint_value(std::string_view value) {
  std::size_t pairs = 0;
  for (std::size_t start = 0;; ++pairs) {
    auto colon = value.find(':', start);
    auto pair = value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (pair.size() != 2 || !is_hex(pair[0]) || !is_hex(pair[1])) return false;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return pairs + 1 == 32;
}

// A candidate's line and its media's id, wherever the candidate comes from.
bool is_candidate_line(std::string_view sdp) {
  return sdp.size() >= 10 && sdp.starts_with("candidate:") && sdp.find('\r') == std::string_view::npos &&
         sdp.find('\n') == std::string_view::npos;
}

bool is_candidate_mid(std::string_view mid) { return mid.size() <= protocol::kMaxMidBytes; }

bool is_candidate_size(std::string_view candidato) {
  return protocol::check_call_signal(SegnaleChiamata::Candidato, as_bytes(candidato)) &&
         candidato.size() <= protocol::kMaxShortSignalBytes;
}

}  // namespace

std::string_view nome_del_difetto(DifettoDelSegnale difetto) {
  static constexpr std::array<std::string_view, 6> kNomi = {
      "tetti", "senza-impronta", "impronte-diverse", "impronta-storta", "candidato-storto", "schermo-storto"};
  return kNomi[static_cast<std::size_t>(difetto)];
}

std::optional<DifettoDelSegnale> controlla_sdp(std::string_view sdp) {
  if (sdp.size() > protocol::kMaxSdpBytes || !protocol::check_call_signal(SegnaleChiamata::Proposta, as_bytes(sdp)))
    return DifettoDelSegnale::Tetti;
  auto all = pieces(sdp);
  std::size_t lines = 0;
  for (auto piece : all) lines += is_blank(piece) ? 0 : 1;
  if (lines > protocol::kMaxSdpLines) return DifettoDelSegnale::Tetti;

  constexpr std::string_view kAttributo = "fingerprint:";
  std::optional<std::string> first;
  for (auto piece : all) {
    if (piece.ends_with('\n')) piece.remove_suffix(1);
    while (piece.ends_with('\r')) piece.remove_suffix(1);
    // Read as the call window's stack reads the line, which skips blanks before it and after its
    // "a=": a fingerprint written so is one it uses.
    piece = regole::trim_start_where(piece, regole::is_white_space);
    if (!piece.starts_with("a=")) continue;
    auto attributo = regole::trim_start_where(piece.substr(2), regole::is_white_space);
    if (!attributo.starts_with(kAttributo)) continue;
    auto rest = attributo.substr(kAttributo.size());
    auto space = rest.find(' ');
    if (space == std::string_view::npos || !regole::equals_ignoring_ascii_case(rest.substr(0, space), "sha-256"))
      return DifettoDelSegnale::ImpronteDiverse;
    auto value = rest.substr(space + 1);
    if (!is_fingerprint_value(value)) return DifettoDelSegnale::ImprontaStorta;
    if (!first) {
      first = regole::ascii_lower(value);
    } else if (regole::ascii_lower(value) != *first) {
      return DifettoDelSegnale::ImpronteDiverse;
    }
  }
  if (!first) return DifettoDelSegnale::SenzaImpronta;
  return std::nullopt;
}

std::expected<std::string, DifettoDelSegnale> leggi_candidato(std::string_view candidato) {
  const auto storto = std::unexpected(DifettoDelSegnale::CandidatoStorto);
  if (!is_candidate_size(candidato)) return storto;
  // Read from the text member by member, in text order, duplicates included, with nothing held
  // but the line: any other member, or one of these in another form, refuses the whole.
  namespace json = protocol::json;
  const auto rifiuto = [] { return std::unexpected(json::JsonError::data("candidato")); };
  std::optional<std::string> riga;
  bool indice_ok = false;
  json::TextReader lettore(candidato);
  const auto membro = [&](std::string_view chiave, json::TextReader& r) -> json::Result<void> {
    if (chiave == "sdp") {
      return r.read_str("sdp", [&](std::string_view sdp) -> json::Result<void> {
        if (!is_candidate_line(sdp)) return rifiuto();
        riga.emplace(sdp);
        return {};
      });
    }
    if (chiave == "indice") {
      // Non-negative integers are read unsigned; a negative one, a fraction or an exponent is not.
      return r.read_number("indice", [&](const json::Number& n) -> json::Result<void> {
        indice_ok = std::holds_alternative<std::uint64_t>(n);
        if (!indice_ok) return rifiuto();
        return {};
      });
    }
    if (chiave == "mid") {
      auto nullo = r.take_null();
      if (!nullo) return std::unexpected(std::move(nullo).error());
      if (*nullo) return {};
      return r.read_str("mid", [&](std::string_view mid) -> json::Result<void> {
        if (!is_candidate_mid(mid)) return rifiuto();
        return {};
      });
    }
    return rifiuto();
  };
  auto letto = json::read_members(lettore, "candidato", membro);
  if (!letto || !lettore.end() || !riga || !indice_ok) return storto;
  return std::move(*riga);
}

std::expected<std::string, DifettoDelSegnale> testo_del_candidato_locale(std::optional<std::uint64_t> indice,
                                                                         const std::optional<std::string>& mid,
                                                                         std::string_view riga) {
  const auto storto = std::unexpected(DifettoDelSegnale::CandidatoStorto);
  if (!indice || !is_candidate_line(riga) || (mid && !is_candidate_mid(*mid))) return storto;
  auto testo = testo_del_candidato(*indice, mid, riga);
  if (!is_candidate_size(testo)) return storto;
  return testo;
}

std::string testo_del_candidato(std::uint64_t indice, const std::optional<std::string>& mid, std::string_view riga) {
  // A line and an id as a media stack writes them need no escape: they are put in as they stand,
  // without the writer's wiping buffer and its copy. Anything else goes through the writer.
  const auto semplice = [](std::string_view t) {
    return std::ranges::all_of(t, [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; });
  };
  if (semplice(riga) && (!mid || semplice(*mid))) {
    std::string testo;
    testo.reserve(riga.size() + (mid ? mid->size() : 0) + 48);
    testo.append(R"({"indice":)").append(std::to_string(indice)).append(R"(,"mid":)");
    if (mid) {
      testo.append("\"").append(*mid).append("\"");
    } else {
      testo.append("null");
    }
    testo.append(R"(,"sdp":")").append(riga).append("\"}");
    return testo;
  }
  // Three members in a fixed order: written as the text they are, without an object to track.
  protocol::json::Writer w;
  w.raw(R"({"indice":)");
  w.unsigned_int(indice);
  w.raw(R"(,"mid":)");
  if (mid) {
    w.string(*mid);
  } else {
    w.null();
  }
  w.raw(R"(,"sdp":)");
  w.string(riga);
  w.raw("}");
  return w.take();
}

std::optional<DifettoDelSegnale> controlla_candidato(std::string_view candidato) {
  auto letto = leggi_candidato(candidato);
  if (!letto) return letto.error();
  return std::nullopt;
}

std::optional<DifettoDelSegnale> controlla_schermo(std::string_view payload) {
  auto carico = protocol::read_carico_schermo(as_bytes(payload));
  if (!carico) return DifettoDelSegnale::SchermoStorto;
  if (carico->offerta)
    if (auto difetto = controlla_sdp(*carico->offerta)) return difetto;
  if (carico->risposta)
    if (auto difetto = controlla_sdp(*carico->risposta)) return difetto;
  return std::nullopt;
}

CandidatiDellaDescrizione tieni_candidati_sdp(std::string_view sdp, std::size_t al_piu) {
  CandidatiDellaDescrizione out;
  out.sdp.reserve(sdp.size());
  for (auto piece : pieces(sdp)) {
    if (!is_candidate_attribute(piece)) {
      out.sdp.append(piece);
    } else if (out.tenuti < al_piu) {
      out.sdp.append(piece);
      ++out.tenuti;
    } else {
      ++out.tolti;
    }
  }
  return out;
}

std::string togli_candidati_sdp(std::string_view sdp) { return tieni_candidati_sdp(sdp, 0).sdp; }

std::string riassunto_sdp(std::string_view sdp) {
  std::size_t righe = 0;
  for (auto piece : pieces(sdp)) righe += is_blank(piece) ? 0 : 1;
  return "sdp byte=" + std::to_string(sdp.size()) + " righe=" + std::to_string(righe) +
         " video=" + (ha_video(sdp) ? "si" : "no");
}

bool ha_video(std::string_view sdp) { return sdp.find("m=video") != std::string_view::npos; }

}  // namespace qv::chiamata
