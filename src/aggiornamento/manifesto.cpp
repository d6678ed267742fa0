/*
 * Reads the manifest's text and decides whether it offers something newer than the installed
 * version, and from which address and under which signature. The result has three outcomes: an
 * error, an empty optional when nothing is newer, or the update. The JSON descriptions stand
 * between the record types and the function because they must be declared before `from_json` is
 * used with those types.
 */
#include "aggiornamento/manifesto.hpp"

#include <fmt/format.h>

#include <map>

#include "aggiornamento/versione.hpp"
#include "qv/protocol/json.hpp"

namespace qv::desktop {
namespace {

struct VoceDellaPiattaforma {
  std::string url;
  std::string signature;
};

// The optional members keep an absent field apart from an empty one, and `offered_update` chooses
// the manifest's form by that.
struct Manifesto {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, VoceDellaPiattaforma>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

}  // namespace
}  // namespace qv::desktop

namespace qv::protocol::json {

// The specialisation has to stand in the namespace of the template, so `qv::desktop` is closed
// above and opened again below. Each field pairs a JSON key with the member that receives it.
template <>
struct Record<desktop::VoceDellaPiattaforma> {
  static constexpr std::string_view expecting = "struct VoceDellaPiattaforma";
  static constexpr auto fields = Fields{
      field("url", &desktop::VoceDellaPiattaforma::url),
      field("signature", &desktop::VoceDellaPiattaforma::signature),
  };
};

template <>
struct Record<desktop::Manifesto> {
  static constexpr std::string_view expecting = "struct Manifesto";
  static constexpr auto fields = Fields{
      field("version", &desktop::Manifesto::version),
      field("notes", &desktop::Manifesto::notes),
      field("pub_date", &desktop::Manifesto::pub_date),
      field("platforms", &desktop::Manifesto::platforms),
      field("url", &desktop::Manifesto::url),
      field("signature", &desktop::Manifesto::signature),
  };
};

}  // namespace qv::protocol::json

namespace qv::desktop {

std::expected<std::optional<Aggiornamento>, std::string> offered_update(std::string_view testo,
                                                                        std::string_view installata) {
  auto manifesto = protocol::json::from_json<Manifesto>(testo);
  if (!manifesto) return std::unexpected(fmt::format("manifesto illeggibile: {}", manifesto.error().text()));
  const auto offerta = Versione::parse(manifesto->version);
  if (!offerta) return std::unexpected(fmt::format("versione illeggibile: {}", manifesto->version));
  const auto nostra = Versione::parse(installata);
  if (!nostra) return std::unexpected(fmt::format("versione illeggibile: {}", installata));
  // An equal version counts as nothing new: 1.2.0 offered over 1.2.0 gives the empty optional.
  // This return comes before the platform lookup, so a manifest without an entry for this platform
  // is an error only when its version is newer.
  if (*offerta <= *nostra) return std::optional<Aggiornamento>{};

  Aggiornamento out{manifesto->version, {}, {}, std::move(manifesto->notes), std::move(manifesto->pub_date)};
  // Once `platforms` is present it alone decides: if this platform is missing there, a top-level
  // address is not used instead.
  if (manifesto->platforms) {
    const auto voce = manifesto->platforms->find(std::string(kPiattaforma));
    if (voce == manifesto->platforms->end()) return std::unexpected("il manifesto non ha windows-x86_64");
    out.url = voce->second.url;
    // Address and signature come from the same entry; in the other form both must be present, so
    // neither is ever given out alone.
    out.firma = voce->second.signature;
  } else if (manifesto->url && manifesto->signature) {
    out.url = *manifesto->url;
    out.firma = *manifesto->signature;
  } else {
    return std::unexpected("il manifesto non ha windows-x86_64");
  }
  return out;
}

}  // namespace qv::desktop
