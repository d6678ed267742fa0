// The identity frame: the archive must be of this account; a chosen archive also brings the
// profile photo, the display name and the first-contact state where this device has none, and
// the relay setting where its own is older.

#include <fmt/format.h>

#include "importo/passa_dal_server_archiviato.hpp"
#include "importo/stato.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/contatti.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/profilo.hpp"

namespace qv::esportazione::importo {

namespace {

// A generation further ahead than this is a clock gone wrong, on either side.
constexpr std::uint64_t kAvantiAlPiu = 31'622'400'000;

client::Result<void> mio_nome_import(store::Store& store, const std::optional<std::string>& nome) {
  if (!nome) return {};
  QV_TRY(auto profilo, from_store(store::load_profilo(store)));
  if (profilo.nome_mostrato) return {};
  auto pulito = regole::clean_visible_text(*nome);
  if (!pulito || pulito->empty() || protocol::is_reserved_username(*pulito)) return {};
  QV_TRY_VOID(from_store(store::set_nome_mostrato(store, *pulito)));
  return {};
}

client::Result<void> passa_dal_server_import(store::Store& store, const std::optional<std::string>& text, std::uint64_t now_ms) {
  if (!text) return {};
  auto archiviato = protocol::json::from_json<PassaDalServerArchiviato>(*text);
  if (!archiviato) return {};
  QV_TRY(auto stored, from_store(store::get_passa_dal_server(store)));
  const std::uint64_t limite = now_ms + kAvantiAlPiu;
  if (archiviato->generazione > limite) return {};
  const std::uint64_t mia = stored.generazione > limite ? 0 : stored.generazione;
  const bool adopt = archiviato->generazione > mia ||
                     (archiviato->generazione == mia && mia != 0 && archiviato->accesa && !stored.acceso);
  if (!adopt) return {};
  return from_store(store::set_passa_dal_server(store, {archiviato->generazione, archiviato->accesa}));
}

}  // namespace

client::Result<void> import_identity(Lavoro& lavoro, const Identity& frame) {
  if (frame.address != lavoro.scope.own_address)
    return std::unexpected(client::errore<client::Codice::cronologia_di_un_altro_account>());
  if (lavoro.scope.kind != ImportScope::Kind::MergeWithProfile) return {};
  if (frame.mia_foto) QV_TRY_VOID(client::import_own_photo(lavoro.store, *frame.mia_foto, frame.mia_foto_chi));
  QV_TRY_VOID(mio_nome_import(lavoro.store, frame.mio_nome));
  QV_TRY_VOID(client::adopt_imported_primo_contatto(lavoro.store, frame.primo_contatto, lavoro.now_ms));
  return passa_dal_server_import(lavoro.store, frame.passa_dal_server, lavoro.now_ms);
}

}  // namespace qv::esportazione::importo
