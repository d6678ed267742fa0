/*
 * Lets a test set up an update site and then serves it. One call builds a JSON manifest from the
 * query and stores it in the controls with the installer's path and bytes; the other answers
 * requests from what is stored there. The controls are the only state the two share, so nothing is
 * offered until the site has been set.
 */
#include "aggiornamenti.hpp"

#include <fmt/format.h>

#include <map>

#include "qv/protocol/json.hpp"

namespace qv::servizio {
namespace {

struct Scaricamento {
  std::string url;
  std::string signature;
};

struct Manifesto {
  std::string version;
  std::string notes;
  std::string pub_date;
  // Filled in one of two ways: `platforms` alone, or `url` and `signature` alone. The fields left
  // empty are omitted from the JSON, so a client sees a single form.
  std::optional<std::map<std::string, Scaricamento>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

}  // namespace
}  // namespace qv::servizio

namespace qv::protocol::json {

template <>
struct Record<servizio::Scaricamento> {
  static constexpr std::string_view expecting = "struct Scaricamento";
  static constexpr auto fields = Fields{
      field("url", &servizio::Scaricamento::url),
      field("signature", &servizio::Scaricamento::signature),
  };
};

template <>
struct Record<servizio::Manifesto> {
  static constexpr std::string_view expecting = "struct Manifesto";
  static constexpr auto fields = Fields{
      field("version", &servizio::Manifesto::version),
      field("notes", &servizio::Manifesto::notes),
      field("pub_date", &servizio::Manifesto::pub_date),
      field("platforms", &servizio::Manifesto::platforms, omit_empty),
      field("url", &servizio::Manifesto::url, omit_empty),
      field("signature", &servizio::Manifesto::signature, omit_empty),
  };
};

}  // namespace qv::protocol::json

namespace qv::servizio {

constexpr std::string_view kManifesto = "/windows/aggiornamento.json";

Risposta imposta_sito_degli_aggiornamenti(Controlli& controlli, const Richiesta& r) {
  const auto versione = r.parametro("versione");
  const auto firma = r.parametro("firma");
  if (!versione || !firma) return rifiuto(400, "richiesta_illeggibile", "servono la versione e la firma");
  const std::string percorso =
      r.parametro("percorso").value_or(fmt::format("/aggiornamenti/Morvane_{}_x64-setup.exe", *versione));
  if (!percorso.starts_with('/')) return rifiuto(400, "richiesta_illeggibile", "il percorso comincia con /");
  const std::string host(r.intestazione("host").value_or("127.0.0.1"));
  const std::string url = r.parametro("url").value_or(fmt::format("https://{}{}", host, percorso));

  Manifesto manifesto{*versione, "aggiornamento di prova", "2026-12-28T12:00:00Z", {}, {}, {}};
  if (r.parametro("forma") == "piatta") {
    manifesto.url = url;
    manifesto.signature = *firma;
  } else {
    manifesto.platforms = std::map<std::string, Scaricamento>{{"windows-x86_64", {url, *firma}}};
  }
  controlli.sito_degli_aggiornamenti({protocol::json::to_json(manifesto), percorso, r.corpo});
  return {200, "{}"};
}

// No value means the path does not belong to the update site. The manifest's path always gets an
// answer, a 404 while no site is set.
std::optional<Risposta> servi_aggiornamenti(const Controlli& controlli, const Richiesta& r) {
  const auto sito = controlli.sito_degli_aggiornamenti();
  if (r.percorso == kManifesto) {
    return sito ? Risposta{200, sito->manifesto} : rifiuto(404, "nessun_aggiornamento", "il sito non offre aggiornamenti");
  }
  if (sito && r.percorso == sito->percorso) return Risposta{200, sito->installatore, "application/octet-stream"};
  return std::nullopt;
}

}  // namespace qv::servizio
