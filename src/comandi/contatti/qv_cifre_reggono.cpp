/*
 * Sorts a typed or pasted text into link, dictated digits or neither, and tells the interface what
 * to light up. The length in bytes decides how much work is done: past 4096 only a group marker is
 * looked for, past 96 the text is classified but its digits are not checked, and up to 96 both
 * steps run. Each of the three exits fills the same eight fields, so a reader of the reply never
 * has to test whether one is there.
 */
#include <algorithm>

#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/incolla.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::size_t kMaxTestoDaGuardare = 4096;
// Between 4097 and 8192 bytes a text can still be reported as a group link; beyond that di_gruppo
// is false whatever it contains.
constexpr std::size_t kMaxTestoDiGruppo = 8192;
constexpr std::size_t kMaxCifreCheReggono = 96;

// Reached only after the nine-digit check has failed, which is why NoveCifre here means that the
// check digit does not fit.
std::string_view why_not(std::string_view testo) {
  switch (qv::client::classify_dictated_code(testo)) {
    case qv::client::CodiceDigitato::TreParole: return "cifre_da_versione_precedente";
    case qv::client::CodiceDigitato::NoveCifre: return "cifra_non_torna";
    case qv::client::CodiceDigitato::Nessuno: break;
  }
  return "cifre_non_sono_nove";
}

// The link's own text, or what follows the first "#" of a text it could not be read from.
std::string bare_link(std::string_view testo) {
  if (auto canonico = protocol::parse_shared_link(testo)) return regole::ascii_lower(*canonico);
  const auto cancelletto = testo.find('#');
  // With no "#" the whole text is kept. For example "abc#QVG1x" gives "qvg1x", so the prefix tests
  // below need only lower case.
  return regole::ascii_lower(cancelletto == std::string_view::npos ? testo : testo.substr(cancelletto + 1));
}

}  // namespace

// Tells the interface what is being typed; the core is never asked.
protocol::json::Value qv_cifre_reggono(const Contesto&, argomenti::qv_cifre_reggono a) {
  const std::string_view testo = a.testo;
  varco::Oggetto vista;
  if (testo.size() > kMaxTestoDaGuardare) {
    const auto minuscolo = regole::ascii_lower(testo);
    // The size test comes first and skips the search. A text of 5000 bytes holding "QVG2" gives
    // true, one of 9000 gives false.
    const bool di_gruppo = testo.size() <= kMaxTestoDiGruppo &&
                           (minuscolo.find("qvg1") != std::string::npos || minuscolo.find("qvg2") != std::string::npos);
    vista.put("strada", {}).u64("quante", 0).flag("reggono", false).put("codice", {}).flag("cifre_accese", false);
    vista.flag("link_acceso", false).flag("collegamento", false).flag("di_gruppo", di_gruppo);
    return ok_object(std::move(vista));
  }
  const auto specie = regole::classify_pasted_text(testo);
  const bool link = specie == regole::PastedTextKind::Link;
  const std::string nudo = link ? bare_link(testo) : std::string();
  const bool collegamento = link && nudo.starts_with("qvlink");
  const bool di_gruppo = link && nudo.starts_with("qvg");
  vista.text_or_null("strada", specie == regole::PastedTextKind::DictatedCode ? std::optional<std::string>("cifre")
                               : link                                         ? std::optional<std::string>("link")
                                                                              : std::nullopt);
  // At most one of the three flags is true: a link that starts with neither prefix is an ordinary
  // one.
  vista.flag("link_acceso", link && !collegamento && !di_gruppo).flag("collegamento", collegamento).flag("di_gruppo", di_gruppo);
  // strada and the link flags are already set here, so a long link is still recognised; only the
  // digit fields take their empty values.
  if (testo.size() > kMaxCifreCheReggono) {
    vista.u64("quante", 0).flag("reggono", false).put("codice", {}).flag("cifre_accese", false);
    return ok_object(std::move(vista));
  }
  const std::string cifre = regole::ascii_digits(testo);
  const bool reggono = qv::client::damm_nine_digits_ok(cifre);
  vista.flag("cifre_accese", regole::is_dictated_code(testo)).u64("quante", cifre.size()).flag("reggono", reggono);
  // codice is null exactly when the digits hold; otherwise it carries the reason.
  vista.text_or_null("codice", reggono ? std::nullopt : std::optional<std::string>(why_not(testo)));
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
