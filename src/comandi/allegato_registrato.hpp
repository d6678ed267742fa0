#pragma once
// A registered attachment as the save, open and judge commands read it: whole and in memory
// when it is small and in one piece, otherwise a writer that the core runs when the file is
// written; and the name it would be saved under.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "media/registro_media.hpp"
#include "media/salvataggio.hpp"
#include "qv/protocol/json/value.hpp"
#include "qv/regole/apertura/apertura.hpp"

namespace qv::desktop {

class Nucleo;

inline constexpr std::string_view kAllegatoNonDisponibile = "l'allegato non e' disponibile";

struct AllegatoLetto {
  VoceMedia voce;
  // The plaintext when the attachment was read whole.
  std::optional<ContenutoMedia> byte;
  Scrittore scrittore;
};

// `solo_file`: only the two attachment kinds are accepted.
std::expected<AllegatoLetto, std::string> read_registered_attachment(RegistroMedia& registro, const Nucleo* nucleo,
                                                                     std::string_view id, bool solo_file,
                                                                     std::uint64_t adesso_ms);
// The verdict on what was read, the one of a file never read when it was not.
regole::EsitoApertura verdict_of(const AllegatoLetto& letto);
std::variant<ByteView, Scrittore> content_of(const AllegatoLetto& letto);
// {"aperto", "nome"}: the file as finally written.
protocol::json::Value saving_view(bool aperto, std::string_view nome);

}  // namespace qv::desktop
