#include "qv/client/esportazioni_interrotte.hpp"

#include <algorithm>
#include <string>

#include "qv/crypto/uuid.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/base/cartella_senza_link.hpp"

namespace qv::client {

namespace fs = std::filesystem;

namespace {

// Far more lines than exports ever run at once: a longer list is not one we wrote.
constexpr std::size_t kDiarioMassimo = 1024 * 1024;

std::optional<store::CartellaSenzaLink> folder_of(const fs::path& path) {
  auto cartella = store::CartellaSenzaLink::open_chosen(path.parent_path());
  if (!cartella) return std::nullopt;
  return std::move(*cartella);
}

// The file's first bytes are the start of an export's: a run killed before the first write
// leaves fewer of them, none at all even.
bool begins_as_an_export(const store::CartellaSenzaLink& cartella, std::string_view nome) {
  auto inizio = cartella.read_file(nome, kInizioDelleEsportazioni.size());
  return inizio && std::equal(inizio->begin(), inizio->end(), kInizioDelleEsportazioni.begin(),
                              [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

bool is_partial_export_name(std::string_view nome) {
  constexpr std::size_t kCoda = kSegnoDelParziale.size() + Uuid::kTextSize;
  if (nome.size() <= kCoda || !store::CartellaSenzaLink::is_entry_name(nome)) return false;
  const auto coda = nome.substr(nome.size() - kCoda);
  if (!coda.starts_with(kSegnoDelParziale)) return false;
  const auto testo = coda.substr(kSegnoDelParziale.size());
  auto id = Uuid::parse(testo);
  // Exactly as the export writes it: a random identity, in lower case.
  return id && id->text() == testo && (id->bytes[6] >> 4) == 4 && (id->bytes[8] & 0xc0) == 0x80;
}

std::optional<fs::path> partial_exports_journal(const ClientConfig& config) {
  if (!config.database_path) return std::nullopt;
  return config.database_path->parent_path() / kDiarioDelleEsportazioni;
}

std::error_code note_partial_export(const fs::path& diario, const fs::path& parziale) {
  auto cartella = store::CartellaSenzaLink::open_chosen(diario.parent_path());
  if (!cartella) return cartella.error();
  return cartella->append_synced(diario.filename().string(), fs::absolute(parziale).string() + "\n");
}

void forget_partial_exports(const fs::path& diario) {
  if (auto cartella = folder_of(diario)) (void)cartella->remove(diario.filename().string());
}

void remove_partial_exports(const fs::path& diario) {
  auto cartella_del_diario = folder_of(diario);
  if (!cartella_del_diario) return;
  auto letto = cartella_del_diario->read_whole(diario.filename().string(), kDiarioMassimo);
  if (!letto) {
    // What stands at the journal's name is no journal of ours: it goes, and names nothing.
    esecuzione::registra({esecuzione::Livello::Avviso, "qv_client::esportazioni",
                          "il diario delle esportazioni interrotte non si legge: si toglie", {{"diario", letto.error()}}});
  }
  if (!letto || !*letto) {
    forget_partial_exports(diario);
    return;
  }
  const auto& testo = *letto;
  std::size_t tolti = 0;
  for (std::size_t da = 0; da < testo->size();) {
    const auto a = std::min(testo->find('\n', da), testo->size());
    const fs::path parziale(testo->substr(da, a - da));
    da = a + 1;
    const auto nome = parziale.filename().string();
    if (!parziale.is_absolute() || !is_partial_export_name(nome)) continue;
    auto cartella = folder_of(parziale);
    if (!cartella || !begins_as_an_export(*cartella, nome)) continue;
    tolti += cartella->remove(nome) ? 0 : 1;
  }
  forget_partial_exports(diario);
  if (tolti > 0)
    esecuzione::registra({esecuzione::Livello::Info, "qv_client::esportazioni", "file di esportazioni interrotte tolti",
                          {{"tolti", std::to_string(tolti)}}});
}

}  // namespace qv::client
