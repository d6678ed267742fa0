/*
 * Keeps link previews in memory between their making and the sending of a message, with their
 * pictures as files on disk. Two lists under one mutex work together: recenti remembers which link
 * a peer last had looked up, and pronte holds the finished cards, tied to it by a ticket.
 * store_anteprima fills both, cached_anteprima answers a repeated link from them, and
 * take_anteprima_for_send gives the content for a ticket. Entries age out whenever one of these
 * three runs, and dropping a ready card also removes its picture. The on/off choice is a marker in
 * the data folder.
 */
#include "lib/testo.hpp"
#include "media/anteprime.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "lib/file_della_cartella.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "media/scrittura.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/varco/messaggi.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using Lock = std::lock_guard<std::mutex>;

std::string ticket() { return to_hex(system_random().bytes(12)); }

bool aged(esecuzione::Istante istante, esecuzione::Istante adesso) {
  return istante < adesso && std::chrono::duration_cast<std::chrono::seconds>(adesso - istante) >= kVitaDellAnteprima;
}

void remove_anteprima_file(const AnteprimaPronta& p) {
  std::error_code ignorato;
  if (p.immagine) fs::remove(*p.immagine, ignorato);
}

// Files go first, since erasing the entries destroys the paths to them. The predicate runs twice
// on each entry and must answer the same both times. The caller holds the mutex.
template <class Via>
void drop_ready_where(ListeDelleAnteprime& l, Via via) {
  for (const auto& p : l.pronte) {
    if (via(p)) remove_anteprima_file(p);
  }
  std::erase_if(l.pronte, via);
}

// Keeps one entry per peer, so a new link replaces the peer's earlier one. Entries are appended,
// which makes the first the oldest and the one to give way when the list is full. No ticket means
// the link is known to have no preview.
void remember_link(ListeDelleAnteprime& l, std::string_view peer, std::string_view url, std::optional<std::string> biglietto,
                   esecuzione::Istante adesso) {
  std::erase_if(l.recenti, [&](const LinkRecente& r) { return r.peer == peer; });
  if (l.recenti.size() >= kLinkRecenti) l.recenti.erase(l.recenti.begin());
  l.recenti.push_back({std::string(peer), std::string(url), std::move(biglietto), adesso});
}


}  // namespace

void prune_old_anteprime(ListeDelleAnteprime& l, esecuzione::Istante adesso) {
  std::erase_if(l.recenti, [&](const LinkRecente& r) { return aged(r.quando, adesso); });
  drop_ready_where(l, [&](const AnteprimaPronta& p) { return aged(p.creata, adesso); });
}

// The status is taken without following links, so a symbolic link is refused. Only the size and
// the first three bytes, FF D8 FF, are checked, not whether the picture decodes; a file of one or
// two bytes fails the read.
bool is_small_jpeg(const fs::path& file) {
  std::error_code e;
  const auto stato = fs::symlink_status(file, e);
  if (e || !fs::is_regular_file(stato)) return false;
  const auto dimensione = fs::file_size(file, e);
  if (e || dimensione < 1 || dimensione > kPesoImmagineAnteprima) return false;
  std::ifstream dentro(file, std::ios::binary);
  std::array<char, 3> testa{};
  if (!dentro.read(testa.data(), 3)) return false;
  return static_cast<unsigned char>(testa[0]) == 0xFF && static_cast<unsigned char>(testa[1]) == 0xD8 &&
         static_cast<unsigned char>(testa[2]) == 0xFF;
}

// Makes the folder but not the file. The random part of the name is unrelated to the ticket the
// card gets later.
std::expected<fs::path, std::string> new_anteprima_path(Anteprime& a) {
  std::error_code e;
  fs::create_directories(a.cartella, e);
  if (e) return std::unexpected("la cartella delle anteprime non si crea: " + e.message());
  return a.cartella / ("anteprima-" + ticket() + ".jpg");
}

AnteprimaRicordata cached_anteprima(Anteprime& a, std::string_view peer, std::string_view url, esecuzione::Istante adesso) {
  Lock lock(a.mutex);
  prune_old_anteprime(a.liste, adesso);
  const auto r = std::ranges::find_if(a.liste.recenti, [&](const LinkRecente& v) { return v.peer == peer && v.url == url; });
  if (r == a.liste.recenti.end()) return NonRicordata{};
  // A remembered link without a ticket is a firm "no preview", so the caller need not look again.
  if (!r->biglietto) return SenzaAnteprima{};
  const auto p = std::ranges::find(a.liste.pronte, *r->biglietto, &AnteprimaPronta::biglietto);
  // The card may be gone while its link is still remembered, for instance when newer cards pushed
  // it out; the link then counts as unknown.
  if (p == a.liste.pronte.end()) return NonRicordata{};
  return p->scheda;
}

void remember_no_anteprima(Anteprime& a, std::string_view peer, std::string_view url, esecuzione::Istante adesso) {
  Lock lock(a.mutex);
  remember_link(a.liste, peer, url, std::nullopt, adesso);
}

// Takes charge of the file at immagine: it is deleted at once if it is not a small JPEG, otherwise
// it lives as long as the ready entry. The check runs before the lock is taken, so other callers
// do not wait on it.
LinkPreviewCard store_anteprima(Anteprime& a, std::string_view peer, std::string_view url, std::string_view titolo,
                                std::string_view descrizione, std::string_view dominio, const fs::path& immagine,
                                esecuzione::Istante adesso) {
  const bool con_immagine = is_small_jpeg(immagine);
  if (!con_immagine) {
    std::error_code ignorato;
    fs::remove(immagine, ignorato);
  }
  LinkPreviewCard scheda{ticket(), varco::clean_one_line(titolo, 120), varco::clean_one_line(descrizione, 300),
                         varco::clean_one_line(dominio, 100), con_immagine};
  Lock lock(a.mutex);
  prune_old_anteprime(a.liste, adesso);
  // A peer has one ready card at a time, so storing a new one ends the previous ticket and deletes
  // its picture.
  drop_ready_where(a.liste, [&](const AnteprimaPronta& p) { return p.peer == peer; });
  // Makes room before the append, oldest first, so the list never passes kAnteprimePronte.
  while (a.liste.pronte.size() >= kAnteprimePronte) {
    remove_anteprima_file(a.liste.pronte.front());
    a.liste.pronte.erase(a.liste.pronte.begin());
  }
  a.liste.pronte.push_back({scheda.biglietto, std::string(peer), scheda, std::string(url), scheda.titolo, scheda.descrizione,
                            con_immagine ? std::optional<fs::path>(immagine) : std::nullopt, adesso});
  remember_link(a.liste, peer, url, scheda.biglietto, adesso);
  return scheda;
}

// The ticket counts only for the peer it was made for. The entry stays listed, so the returned
// path names a file the list still owns and deletes when the entry is dropped.
std::optional<AnteprimaDaMandare> take_anteprima_for_send(Anteprime& a, std::string_view biglietto, std::string_view peer,
                                                          esecuzione::Istante adesso) {
  Lock lock(a.mutex);
  prune_old_anteprime(a.liste, adesso);
  const auto p = std::ranges::find_if(a.liste.pronte, [&](const AnteprimaPronta& v) { return v.biglietto == biglietto && v.peer == peer; });
  if (p == a.liste.pronte.end()) return std::nullopt;
  AnteprimaDaMandare fuori{p->url, p->titolo, p->descrizione, std::nullopt};
  // The file is checked again because it may have changed on disk since it was stored; if it
  // fails, the text goes without a picture.
  if (p->immagine && is_small_jpeg(*p->immagine)) fuori.immagine = p->immagine;
  return fuori;
}

// With tolta the link stays remembered without a ticket, so cached_anteprima answers
// SenzaAnteprima; otherwise it is forgotten and answers NonRicordata. The result tells only
// whether a ready card was dropped.
bool discard_anteprima(Anteprime& a, std::string_view biglietto, bool tolta) {
  Lock lock(a.mutex);
  const auto prima = a.liste.pronte.size();
  drop_ready_where(a.liste, [&](const AnteprimaPronta& p) { return p.biglietto == biglietto; });
  if (tolta) {
    for (auto& r : a.liste.recenti) {
      if (r.biglietto == biglietto) r.biglietto.reset();
    }
  } else {
    std::erase_if(a.liste.recenti, [&](const LinkRecente& r) { return r.biglietto == biglietto; });
  }
  return a.liste.pronte.size() != prima;
}

void clear_anteprime(Anteprime& a) {
  Lock lock(a.mutex);
  a.liste.recenti.clear();
  drop_ready_where(a.liste, [](const AnteprimaPronta&) { return true; });
}

// The marker's presence means off, so a folder without it has previews on.
bool anteprime_accese(const Anteprime& a) { return !mark_present(a.dati, kAnteprimeSpente); }

// The lists are cleared only once the choice is saved; a failed write leaves them as they were.
// clear_anteprime locks the mutex itself, so it must not be held here.
Fatto set_anteprime_accese(Anteprime& a, bool accese) {
  auto fatto = accese ? remove_row(a.dati, kAnteprimeSpente) : write_row(a.dati, kAnteprimeSpente, "anteprime spente");
  if (!fatto) return std::unexpected("la scelta non si salva: " + fatto.error());
  if (!accese) clear_anteprime(a);
  return {};
}

std::expected<fs::path, std::string> write_temp_file(const fs::path& cartella, ByteView byte, std::string_view estensione) {
  // One to eight lower-case letters or digits: "jpeg" passes, "JPG" and "tar.gz" do not. Without
  // slashes or dots the extension cannot lead the name out of the folder.
  const bool estensione_buona = !estensione.empty() && estensione.size() <= 8 &&
                                std::ranges::all_of(estensione, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  if (!estensione_buona) return std::unexpected(std::string("il file di passaggio non si crea: estensione non ammessa"));
  std::error_code e;
  fs::create_directories(cartella, e);
  if (e) return std::unexpected("la cartella dei file di passaggio non si crea: " + e.message());
  const auto file = cartella / ("passaggio-" + ticket() + "." + std::string(estensione));
  // O_EXCL makes the open fail rather than reuse an existing file, and 0600 limits access to the
  // owner.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("il file di passaggio non si crea: " + system_text(errno));
  // A half-written file is removed, and the error reported is the write's, already held in codice.
  if (const int codice = write_all(fd, byte); codice != 0) {
    ::close(fd);
    fs::remove(file, e);
    return std::unexpected("il file di passaggio non si scrive: " + system_text(codice));
  }
  ::close(fd);
  return file;
}

}  // namespace qv::desktop
