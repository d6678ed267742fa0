/*
 * Builds the program's options from the command line, with the settings file filling in what was
 * not given there. The data folder is settled first, because the file is read from it; then the
 * command line's values are laid over the file's. Switches and the two automation paths go
 * straight into the result, so the file cannot set them.
 */
#include "avvio/opzioni.hpp"

#include <cstdlib>
#include <map>
#include <sstream>

#include "lib/file_della_cartella.hpp"
#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop {
namespace {

// The carriage return is stripped too, so a file with CRLF line ends gives the same values. Text
// made only of blanks becomes empty.
std::string trimmed(std::string_view testo) {
  const auto inizio = testo.find_first_not_of(" \t\r");
  if (inizio == std::string_view::npos) return {};
  const auto fine = testo.find_last_not_of(" \t\r");
  return std::string(testo.substr(inizio, fine - inizio + 1));
}

// A missing file sets nothing; one refused as it stands (a link, a FIFO, too large) stops the start.
std::expected<std::map<std::string, std::string>, std::string> read_settings_file(const std::filesystem::path& cartella) {
  std::map<std::string, std::string> valori;
  auto letto = read_row(cartella, kServizioConf);
  if (!letto) return std::unexpected(letto.error());
  std::istringstream in(letto->value_or(std::string()));
  std::string riga;
  while (std::getline(in, riga)) {
    if (riga.empty() || riga.front() == '#') continue;
    // The line is split at its first '=', so "ca = /dati/a=b" gives the key "ca" and the value
    // "/dati/a=b". A line without '=' is passed over, and a key that comes twice keeps its last
    // value.
    const auto uguale = riga.find('=');
    if (uguale == std::string::npos) continue;
    valori[trimmed(std::string_view(riga).substr(0, uguale))] = trimmed(std::string_view(riga).substr(uguale + 1));
  }
  return valori;
}

}  // namespace

std::expected<std::filesystem::path, std::string> default_data_folder() {
  // Only an absolute path counts; an empty or relative one falls through to HOME, which must be
  // absolute as well.
  if (const char* dati = std::getenv("XDG_DATA_HOME"); dati != nullptr && *dati == '/') {
    return std::filesystem::path(dati) / kIdApplicazione;
  }
  const char* casa = std::getenv("HOME");
  if (casa == nullptr || *casa != '/') return std::unexpected("nessuna cartella dei dati: HOME non e' impostata");
  return std::filesystem::path(casa) / ".local" / "share" / kIdApplicazione;
}

std::expected<Opzioni, std::string> parse_options(std::span<const std::string> argomenti) {
  std::map<std::string, std::string> date;
  Opzioni o;
  for (std::size_t i = 0; i < argomenti.size(); ++i) {
    const auto& a = argomenti[i];
    if (a == "--automation") {
      o.automazione = true;
    } else if (a == "--copione") {
      if (i + 1 >= argomenti.size()) return std::unexpected(a + " vuole un valore");
      o.copione = argomenti[++i];
    } else if (a == "--prove-guasti") {
      if (i + 1 >= argomenti.size()) return std::unexpected(a + " vuole un valore");
      o.prove_guasti = argomenti[++i];
    } else if (a == "--avvio") {
      o.avvio = true;
    } else if (a == "--vicini") {
      o.vicini = true;
    } else if (a == "--file-diretti") {
      o.file_diretti = true;
    } else if (a == "--cartella" || a == "--servizio" || a == "--custodi" || a == "--auditor" || a == "--ca" ||
               a == "--chiave-elenco" || a == "--destinatario-guasti") {
      if (i + 1 >= argomenti.size()) return std::unexpected(a + " vuole un valore");
      // Without its two dashes the option is the very key the settings file uses: "--servizio" is
      // stored as "servizio". Given twice, the last one wins.
      date[a.substr(2)] = argomenti[++i];
    } else {
      return std::unexpected("opzione sconosciuta: " + a);
    }
  }
  if (auto c = date.find("cartella"); c != date.end()) {
    o.cartella = c->second;
  } else {
    auto cartella = default_data_folder();
    if (!cartella) return std::unexpected(cartella.error());
    o.cartella = *cartella;
  }
  auto letti = read_settings_file(o.cartella);
  if (!letti) return std::unexpected(letti.error());
  auto valori = std::move(*letti);
  // An option given with an empty value also replaces the file's value.
  for (auto& [chiave, valore] : date) valori[chiave] = valore;
  // A key found in neither place reads as an empty string, which only the service's address is
  // refused for below.
  o.servizio = valori["servizio"];
  o.custodi = valori["custodi"];
  o.auditor = valori["auditor"];
  o.elenco = valori["chiave-elenco"];
  o.destinatario_guasti = valori["destinatario-guasti"];
  // An empty "ca" counts as not given, so `o.ca` stays unset instead of holding an empty path.
  if (auto ca = valori.find("ca"); ca != valori.end() && !ca->second.empty()) o.ca = ca->second;
  // Checked after the whole line is read, so "--copione" may stand before "--automation".
  if (o.copione && !o.automazione) return std::unexpected("--copione vale solo con --automation");
  if (o.prove_guasti && !o.automazione) return std::unexpected("--prove-guasti vale solo con --automation");
  if (o.servizio.empty()) return std::unexpected("manca l'indirizzo del servizio: --servizio o servizio.conf");
  return o;
}

}  // namespace qv::desktop
