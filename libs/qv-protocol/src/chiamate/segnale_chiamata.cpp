/*
 * Decides whether a call signal may be accepted, by its kind: session descriptions are checked for
 * size, line count and opening, short signals for size, and screen payloads are parsed as JSON and
 * checked for shape. check_call_signal is the entry for all kinds and hands screen payloads to
 * read_carico_schermo, which can also be called alone for the parsed value.
 */
#include "qv/protocol/chiamate/segnale_chiamata.hpp"

#include <algorithm>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

namespace json {

// Only `v` is required, also in the array form, which may stop after any element.
template <>
struct Record<CaricoSchermo> {
  static constexpr std::string_view expecting = "struct CaricoSchermo";
  static constexpr auto fields = Fields{
      field("v", &CaricoSchermo::v),
      field("capace", &CaricoSchermo::capace, defaulted),
      field("su", &CaricoSchermo::su, defaulted),
      field("seq", &CaricoSchermo::seq, defaulted),
      field("mid", &CaricoSchermo::mid, defaulted),
      field("neg", &CaricoSchermo::neg, defaulted),
      field("offerta", &CaricoSchermo::offerta, defaulted),
      field("risposta", &CaricoSchermo::risposta, defaulted),
      field("protetto", &CaricoSchermo::protetto, defaulted),
  };
};

}  // namespace json

namespace {

// Exclusive bound: below 2^53 each integer is exact even in a double, the number type of
// JavaScript.
constexpr std::uint64_t kMaxSeq = std::uint64_t{1} << 53;

// Counts lines, not feeds: "v=0\n" is one line, and so is "v=0", while "v=0\na" is two.
bool sdp_is_acceptable(std::string_view sdp) {
  if (sdp.size() < 3 || sdp.size() > kMaxSdpBytes || !sdp.starts_with("v=0")) return false;
  auto feeds = static_cast<std::size_t>(std::count(sdp.begin(), sdp.end(), '\n'));
  // A line feed at the very end starts no further line.
  std::size_t lines = sdp.back() == '\n' ? feeds : feeds + 1;
  return lines <= kMaxSdpLines;
}

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool payload_is_valid(const CaricoSchermo& p, std::size_t text_size) {
  if (p.v != 1) return false;
  if (p.su && !p.seq) return false;
  if (p.risposta && !p.neg) return false;
  if (p.seq && *p.seq >= kMaxSeq) return false;
  // The three shapes exclude one another, so the sum below is 0 or 1. A payload with both
  // `offerta` and `risposta` fits none and is refused. Given the checks above, an offer also needs
  // `seq`.
  bool offer = p.offerta && p.neg && p.su == true && !p.risposta && !p.capace;
  bool answer = !p.offerta && p.risposta && !p.capace && !p.su;
  bool control = !p.offerta && !p.risposta && (p.capace || p.su);
  if (offer + answer + control != 1) return false;
  if (p.mid && p.mid->size() > kMaxMidBytes) return false;
  if (control && text_size > kMaxShortSignalBytes) return false;
  if (p.offerta && !sdp_is_acceptable(*p.offerta)) return false;
  if (p.risposta && !sdp_is_acceptable(*p.risposta)) return false;
  return true;
}

}  // namespace

std::optional<CaricoSchermo> read_carico_schermo(ByteView bytes) {
  // Size is checked before parsing, so an oversized payload costs no parsing work.
  if (bytes.size() > kMaxScreenPayloadBytes) return std::nullopt;
  auto text = as_text(bytes);
  auto first = std::find_if_not(text.begin(), text.end(), is_json_blank);
  // Empty or blank input stops here, as does a bare JSON value; the array form is accepted too.
  if (first == text.end() || (*first != '{' && *first != '[')) return std::nullopt;
  auto payload = json::from_json<CaricoSchermo>(text);
  if (!payload || !payload_is_valid(*payload, text.size())) return std::nullopt;
  return std::move(*payload);
}

bool check_call_signal(SegnaleChiamata kind, ByteView text) {
  switch (kind) {
    case SegnaleChiamata::Proposta:
    case SegnaleChiamata::Risposta: return sdp_is_acceptable(as_text(text));
    // A candidate may not be empty, unlike the three kinds below.
    case SegnaleChiamata::Candidato: return !text.empty() && text.size() <= kMaxShortSignalBytes;
    case SegnaleChiamata::Rifiuto:
    case SegnaleChiamata::Chiusura:
    case SegnaleChiamata::Accettata: return text.size() <= kMaxShortSignalBytes;
    case SegnaleChiamata::Schermo: return read_carico_schermo(text).has_value();
  }
  return false;
}

}  // namespace qv::protocol
