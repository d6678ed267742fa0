#pragma once
// The link previews of this run while the user writes: each card built and not yet sent, kept
// under a ticket with its picture on disk, and per chat the link tried last and what came of
// it, so that typing does not fetch the same page again and again. Nothing is stored; a
// preview lives 600 s at most, and its picture goes with it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/fatto.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/varco/viste_messaggi.hpp"

namespace qv::desktop {

inline constexpr std::chrono::seconds kVitaDellAnteprima{600};
inline constexpr std::size_t kAnteprimePronte = 4;
inline constexpr std::size_t kLinkRecenti = 8;
inline constexpr std::uintmax_t kPesoImmagineAnteprima = 524'288;

using varco::LinkPreviewCard;

struct AnteprimaPronta {
  std::string biglietto;
  std::string peer;
  LinkPreviewCard scheda;
  std::string url;
  std::string titolo;
  std::string descrizione;
  std::optional<std::filesystem::path> immagine;
  esecuzione::Istante creata;
};

struct LinkRecente {
  std::string peer;
  std::string url;
  std::optional<std::string> biglietto;
  esecuzione::Istante quando;
};

struct ListeDelleAnteprime {
  std::vector<AnteprimaPronta> pronte;
  std::vector<LinkRecente> recenti;
};

struct Anteprime {
  // `dati_` is the data folder, where the mark of previews switched off is kept.
  Anteprime(std::filesystem::path cartella_, std::filesystem::path dati_, std::shared_ptr<esecuzione::Orologio> orologio_)
      : cartella(std::move(cartella_)), dati(std::move(dati_)), orologio(std::move(orologio_)) {}
  esecuzione::Istante adesso() const { return orologio->adesso(); }

  const std::filesystem::path cartella;
  const std::filesystem::path dati;
  const std::shared_ptr<esecuzione::Orologio> orologio;
  std::mutex mutex;
  ListeDelleAnteprime liste;  // under mutex
};

struct NonRicordata {};
struct SenzaAnteprima {};
using AnteprimaRicordata = std::variant<NonRicordata, SenzaAnteprima, LinkPreviewCard>;

struct AnteprimaDaMandare {
  std::string url;
  std::string titolo;
  std::string descrizione;
  std::optional<std::filesystem::path> immagine;
};

std::expected<std::filesystem::path, std::string> new_anteprima_path(Anteprime& a);
AnteprimaRicordata cached_anteprima(Anteprime& a, std::string_view peer, std::string_view url, esecuzione::Istante adesso);
void remember_no_anteprima(Anteprime& a, std::string_view peer, std::string_view url, esecuzione::Istante adesso);
LinkPreviewCard store_anteprima(Anteprime& a, std::string_view peer, std::string_view url, std::string_view titolo,
                                std::string_view descrizione, std::string_view dominio, const std::filesystem::path& immagine,
                                esecuzione::Istante adesso);
std::optional<AnteprimaDaMandare> take_anteprima_for_send(Anteprime& a, std::string_view biglietto, std::string_view peer,
                                                          esecuzione::Istante adesso);
bool discard_anteprima(Anteprime& a, std::string_view biglietto, bool tolta);
void clear_anteprime(Anteprime& a);
bool anteprime_accese(const Anteprime& a);
Fatto set_anteprime_accese(Anteprime& a, bool accese);
void prune_old_anteprime(ListeDelleAnteprime& liste, esecuzione::Istante adesso);
bool is_small_jpeg(const std::filesystem::path& file);

// "passaggio-", 24 hex digits, "." and the extension (1 to 8 lower-case letters and digits).
std::expected<std::filesystem::path, std::string> write_temp_file(const std::filesystem::path& cartella, ByteView byte,
                                                                  std::string_view estensione);

}  // namespace qv::desktop
