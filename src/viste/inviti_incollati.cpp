/*
 * Judges text that may hold an invite and keeps at most one checked invite for later acceptance.
 * Typed text goes through check_dictated_digits, which only describes it, while read_invite_text
 * returns the link itself or an error. find_invite_word splits a longer text and uses both on each
 * word, sending group links to their own reader. The slot guards its peer, text and time with one
 * mutex, and resolve_invite_to_accept chooses between fresh text and the slot.
 */
#include "lib/testo.hpp"
#include "viste/inviti_incollati.hpp"

#include <algorithm>
#include <vector>

#include "lib/link_di_gruppo.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/incolla.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {

namespace {

constexpr std::size_t kMassimoLink = 4'096;
constexpr std::size_t kMassimoGruppo = 8'192;
// Longest text, in bytes, whose digits are judged; a longer one leaves the digit fields at their
// defaults.
constexpr std::size_t kMassimoCifre = 96;
constexpr auto kDaParte = std::chrono::seconds(600);


// The path after the site, when it is /i or /g and ends there or at "#", "/" or "?".
bool site_path_follows(std::string_view resto) {
  // The third character must end the segment: "/i#abc" passes, while "/info" fails on its "n".
  if (resto.size() < 2 || resto[0] != '/' || (resto[1] != 'i' && resto[1] != 'g')) return false;
  return resto.size() == 2 || resto[2] == '#' || resto[2] == '/' || resto[2] == '?';
}

}  // namespace

bool is_app_link_form(std::string_view testo) {
  const auto t = regole::trim_white_space(testo);
  if (t.starts_with(protocol::kAppScheme)) return true;
  const auto sito = protocol::kWebLinkSite.substr(std::string_view("https://").size());
  for (std::string_view schema : {"https://", "http://"}) {
    if (t.starts_with(schema) && t.substr(schema.size()).starts_with(sito)) {
      return site_path_follows(t.substr(schema.size() + sito.size()));
    }
  }
  return false;
}

bool mentions_group_link(std::string_view testo) {
  if (testo.size() > kMassimoGruppo) return false;
  const auto basso = regole::ascii_lower(testo);
  return basso.find("qvg1") != std::string::npos || basso.find("qvg2") != std::string::npos;
}

bool nine_digits_hold(std::string_view testo) {
  // Length and characters are checked first, so the check digit function sees exactly nine ASCII
  // digits.
  return testo.size() == 9 && std::all_of(testo.begin(), testo.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         client::damm_nine_digits_ok(testo);
}

std::expected<std::string, client::ClientError> read_invite_text(std::string_view testo) {
  using client::Codice;
  // The size is tested first, so oversized text is neither classified nor parsed.
  if (testo.size() > kMassimoLink || regole::classify_pasted_text(testo) != regole::PastedTextKind::Link) {
    return std::unexpected(client::errore<Codice::link_non_valido>());
  }
  auto link = protocol::parse_shared_link(testo);
  if (!link) {
    // Text in the app's own form that does not parse is reported as an incomplete link; the rest
    // is simply not valid.
    if (is_app_link_form(testo)) return std::unexpected(client::errore<Codice::link_invito_incompleto>());
    return std::unexpected(client::errore<Codice::link_non_valido>());
  }
  // A link can parse and still not be a personal invite: group and device links lack these
  // prefixes and are refused here.
  const bool personale = regole::starts_with_ignoring_ascii_case(*link, "qv1:") ||
                         regole::starts_with_ignoring_ascii_case(*link, "qv2:") ||
                         regole::starts_with_ignoring_ascii_case(*link, "qv3:");
  if (!personale || !printable_ascii(*link)) return std::unexpected(client::errore<Codice::link_non_valido>());
  return std::move(*link);
}

// Makes two separate judgements, one on the kind of link and one on the digits, so fields of both
// can be set. A text of 97 to 4,096 bytes gets only the first, and codice stays empty both when
// the digits hold and when they were not judged.
CifreReggono check_dictated_digits(std::string_view testo) {
  CifreReggono c;
  if (testo.size() > kMassimoLink) {
    // Past 4,096 bytes only the group mention is still looked for, and mentions_group_link gives
    // that up past 8,192: a 5,000-byte text can set di_gruppo and nothing else.
    c.di_gruppo = mentions_group_link(testo);
    return c;
  }
  const auto specie = regole::classify_pasted_text(testo);
  if (specie == regole::PastedTextKind::DictatedCode) c.strada = "cifre";
  if (specie == regole::PastedTextKind::Link) {
    c.strada = "link";
    std::string link;
    if (auto letto = protocol::parse_shared_link(testo)) {
      link = std::move(*letto);
    } else {
      // A link that does not parse is still sorted by its prefix, taken after the "#":
      // "/g#QVG1abc" gives "QVG1abc", then "qvg1abc", which sets di_gruppo.
      auto t = regole::trim_white_space(testo);
      if (auto cancelletto = t.find('#'); cancelletto != std::string_view::npos) t = t.substr(cancelletto + 1);
      link = std::string(t);
    }
    link = regole::ascii_lower(link);
    c.collegamento = link.size() >= 6 && link.starts_with("qvlink");
    c.di_gruppo = link.size() >= 3 && link.starts_with("qvg");
    // Says only that the text looks like a link of neither other kind; whether it is a complete
    // invite is for read_invite_text to tell.
    c.link_acceso = !c.di_gruppo && !c.collegamento;
  }
  if (testo.size() <= kMassimoCifre) {
    c.cifre_accese = regole::is_dictated_code(testo);
    const auto cifre = regole::ascii_digits(testo);
    c.quante = static_cast<std::uint32_t>(std::min<std::size_t>(cifre.size(), 4'294'967'295u));
    c.reggono = nine_digits_hold(cifre);
    if (!c.reggono) {
      switch (client::classify_dictated_code(testo)) {
        case client::CodiceDigitato::Nessuno: c.codice = "cifre_non_sono_nove"; break;
        case client::CodiceDigitato::NoveCifre: c.codice = "cifra_non_torna"; break;
        case client::CodiceDigitato::TreParole: c.codice = "cifre_da_versione_precedente"; break;
      }
    }
  }
  return c;
}

namespace {

// The words of a text split at White_Space, empty pieces skipped.
std::vector<std::string_view> words_of(std::string_view testo) {
  // The pieces are views into the given text, which must outlive them. For "a  b" the first blank
  // ends "a" and moves inizio to 2; the second blank starts at 2 too, so nothing is pushed; "b" is
  // added after the loop.
  std::vector<std::string_view> parole;
  std::size_t inizio = 0;
  std::size_t pos = 0;
  while (pos < testo.size()) {
    const std::size_t qui = pos;
    if (regole::is_white_space(regole::next_code_point(testo, pos))) {
      if (qui > inizio) parole.push_back(testo.substr(inizio, qui - inizio));
      inizio = pos;
    }
  }
  if (testo.size() > inizio) parole.push_back(testo.substr(inizio));
  return parole;
}

// A link that reads, or fails only as cut short or as too new: the user is told either way.
bool is_group_invite(std::string_view parola) {
  auto letto = find_group_link_in_text(parola);
  if (letto) {
    // Only the yes or no is needed, so the link that was read is overwritten before its buffer is
    // released.
    secure_wipe(letto->data(), letto->size());
    return true;
  }
  const auto codice = letto.error().codice();
  return codice == client::Codice::link_invito_incompleto || codice == client::Codice::link_invito_piu_nuovo;
}

}  // namespace

std::optional<std::string> find_invite_word(std::string_view testo) {
  for (const auto parola : words_of(testo)) {
    // An oversized word is skipped without ending the search, so a later word can still be the
    // invite.
    if (parola.size() > kMaxTestoDiGruppo) continue;
    const auto giudizio = check_dictated_digits(parola);
    if (giudizio.collegamento) continue;
    // Group links need their own reader, since read_invite_text accepts only the personal
    // prefixes.
    const bool invito = giudizio.di_gruppo ? is_group_invite(parola) : read_invite_text(parola).has_value();
    if (invito) return std::string(parola);
  }
  return std::nullopt;
}

protocol::json::Value cifre_reggono_json(const CifreReggono& c) {
  varco::Oggetto o;
  o.text_or_null("strada", c.strada)
      .u64("quante", c.quante)
      .flag("reggono", c.reggono)
      .text_or_null("codice", c.codice)
      .flag("cifre_accese", c.cifre_accese)
      .flag("link_acceso", c.link_acceso)
      .flag("collegamento", c.collegamento)
      .flag("di_gruppo", c.di_gruppo);
  return std::move(o).value();
}

InvitoMessoDaParte::InvitoMessoDaParte(Orologio orologio) : orologio_(std::move(orologio)) {}

// Takes no lock: no other thread may still be using the object when it is destroyed.
InvitoMessoDaParte::~InvitoMessoDaParte() { empty_locked(); }

void InvitoMessoDaParte::empty_locked() {
  // The caller holds mutex_, except in the destructor. The wipe comes before clear(), which resets
  // the length without overwriting the characters.
  secure_wipe(invito_.data(), invito_.size());
  invito_.clear();
  peer_.reset();
}

void InvitoMessoDaParte::set_invite_aside(std::string peer, std::string_view invito) {
  // The clock is a supplied callback, so it is called before the lock is taken.
  const auto adesso = orologio_();
  std::lock_guard lock(mutex_);
  // The old invite is wiped first, because assign may move to a new buffer and release the old one
  // with its text.
  empty_locked();
  peer_ = std::move(peer);
  invito_.assign(invito);
  messo_il_ = adesso;
}

std::optional<std::string> InvitoMessoDaParte::take_invite_set_aside(std::string_view peer) {
  const auto adesso = orologio_();
  std::lock_guard lock(mutex_);
  std::optional<std::string> preso;
  // The invite is copied out before the slot is wiped. An age of exactly 600 seconds still passes.
  if (peer_ && *peer_ == peer && adesso - messo_il_ <= kDaParte) preso = invito_;
  empty_locked();
  return preso;
}

bool InvitoMessoDaParte::forget_invito_messo_da_parte() {
  std::lock_guard lock(mutex_);
  const bool c_era = peer_.has_value();
  empty_locked();
  return c_era;
}

std::expected<std::string, varco::Guaio> InvitoMessoDaParte::resolve_invite_to_accept(
    const std::optional<std::string>& testo, const std::optional<std::string>& peer) {
  // Fresh text wins over the peer and empties the slot even when it turns out not to be valid.
  // Each path through this method leaves the slot empty, so an older invite cannot be accepted by
  // a later call.
  if (testo) {
    forget_invito_messo_da_parte();
    auto link = read_invite_text(*testo);
    if (!link) return std::unexpected(varco::guaio_from_client_error(link.error()));
    return std::move(*link);
  }
  if (peer) {
    if (auto preso = take_invite_set_aside(*peer)) return std::move(*preso);
  } else {
    forget_invito_messo_da_parte();
  }
  return std::unexpected(varco::guaio_from_text(std::string(kNessunInvitoDaParte)));
}

InvitoMessoDaParte& invito_messo_da_parte() {
  // Built on the first call; the language makes that initialisation safe when several threads
  // arrive together.
  static InvitoMessoDaParte slot;
  return slot;
}

}  // namespace qv::desktop
