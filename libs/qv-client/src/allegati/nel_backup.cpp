/*
 * Brings the attachments of a backup archive into the media folder in a way that a failed or
 * killed import can undo. A message must first name the attachment; its pieces are then appended
 * in order to a temporary file, which gets its final name only after its size, digest and key have
 * been checked. Each name goes into a synced journal before a file appears under it. At the end a
 * commit keeps the files and an abandon removes them; settle_backup_journal deals with an import
 * that reached neither.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "annotatore.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/engine.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/store/base/cartella_senza_link.hpp"

namespace qv::client {

namespace fs = std::filesystem;

namespace {

constexpr Annotatore annota{"qv_client::allegati_nel_backup"};
// 64 MiB, the most that is read into memory for an attachment sealed in one block.
constexpr std::uint64_t kInteroInMemoria = 67'108'864;

ClientError rifiuto(std::string_view detail) {
  return errore<Codice::backup>(fmt::format("allegato nel backup: {}", detail));
}

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }

// 32 hex digits from 16 random bytes, so a temporary left by an earlier run does not stand in the
// way of a new one.
std::string fresh_suffix() {
  auto u = system_random().array<16>();
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0f) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3f) | 0x80);
  return to_hex(u);
}

// The result of fclose is not looked at: a file that is to be kept has already been flushed and
// synced by then.
struct ChiudiFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The order matters: fflush hands the buffered bytes to the system, and fsync can only bring to
// disk what the system already has.
bool flush_to_disk(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

// The media folder the journal sits in, held so that a link at the journal's name is never
// followed: a line is appended, the journal read and removed only as the entry itself.
std::expected<store::CartellaSenzaLink, std::error_code> journal_folder(const MediaStore& media) {
  if (!media.cartella) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  return store::CartellaSenzaLink::open(*media.cartella);
}

void drop_journal(const MediaStore& media) {
  if (auto cartella = journal_folder(media)) (void)cartella->remove(kDiarioDelBackup);
}

}  // namespace

// The one attachment being written. scritti is also the offset at which the next piece must begin,
// and impronta covers the same bytes as they come from the archive.
struct AllegatiNelBackup::Aperto {
  std::string id;
  fs::path provvisorio;
  std::unique_ptr<std::FILE, ChiudiFile> file;
  std::uint64_t scritti = 0;
  crypto::Sha256 impronta;
};

AllegatiNelBackup::AllegatiNelBackup(MediaStore media) : media_(std::move(media)) {}

// Removes the unfinished temporary only. Files that already entered and the journal stay for
// settle_backup_journal.
AllegatiNelBackup::~AllegatiNelBackup() { drop_open(); }

// Closes the file before deleting it, and does nothing when none is open, so it can be called at
// any point.
void AllegatiNelBackup::drop_open() {
  if (!aperto_) return;
  aperto_->file.reset();
  std::error_code ignorato;
  fs::remove(aperto_->provvisorio, ignorato);
  aperto_.reset();
}

void AllegatiNelBackup::name_backup_attachment(const std::optional<protocol::AttachmentRef>& ref) {
  // If several messages name the same id, the last reference wins and is the one whose key is
  // tried at the close.
  if (ref) nominati_.insert_or_assign(ref->id, *ref);
}

std::expected<void, ClientError> AllegatiNelBackup::open_piece(std::string_view id) {
  if (!media_.cartella) return std::unexpected(rifiuto("non si scrive: nessuna cartella dei media"));
  const auto finale = media_path(media_, id);
  if (!finale) return std::unexpected(rifiuto("non si scrive: identificatore di allegato non scrivibile"));
  const fs::path cartella = finale->parent_path();
  if (cartella.empty()) return std::unexpected(rifiuto("non si scrive: la cartella dei media non ha un genitore"));
  auto aperto = std::make_unique<Aperto>();
  aperto->id = std::string(id);
  // Next to the final file, so the rename stays within one folder. The leading dot is how
  // settle_backup_journal tells temporaries from attachment ids.
  aperto->provvisorio = cartella / fmt::format(".{}.{}.parziale", id, fresh_suffix());
  // A process killed while the piece is open leaves it: the next open takes it by this name.
  if (auto noted = note_in_journal(aperto->provvisorio.filename().string()); !noted) return noted;
  errno = 0;
  // The "x" makes the open fail if the name already exists, so no file is overwritten.
  aperto->file.reset(std::fopen(aperto->provvisorio.c_str(), "wbx"));
  if (!aperto->file) return std::unexpected(rifiuto("non si scrive: " + system_text(errno != 0 ? errno : EIO)));
  // Set only once the file is open, so a failure above leaves nothing open.
  aperto_ = std::move(aperto);
  return {};
}

std::expected<void, ClientError> AllegatiNelBackup::write_backup_piece(std::string_view id, std::uint64_t inizio,
                                                                      ByteView dati) {
  if (aperto_) {
    if (aperto_->id != id) return std::unexpected(rifiuto("un allegato comincia prima che il precedente sia chiuso"));
    // After pieces of 600 and 400 bytes the next must start at 1000; a gap, a repeat or an overlap
    // is refused.
    if (inizio != aperto_->scritti) return std::unexpected(rifiuto("i pezzi non sono in fila"));
  } else {
    if (!nominati_.contains(id)) return std::unexpected(rifiuto("nessun messaggio lo nomina"));
    if (inizio != 0) return std::unexpected(rifiuto("non comincia dall'inizio"));
    if (auto aperto = open_piece(id); !aperto) return aperto;
  }
  errno = 0;
  // An empty first piece still creates the file, which lets an attachment of zero bytes be closed.
  if (!dati.empty() && std::fwrite(dati.data(), 1, dati.size(), aperto_->file.get()) != dati.size()) {
    const int code = errno != 0 ? errno : EIO;
    drop_open();
    return std::unexpected(rifiuto("non si scrive: " + system_text(code)));
  }
  aperto_->impronta.update(dati);
  aperto_->scritti += dati.size();
  return {};
}

// Decrypts the whole file only to learn whether the reference's key opens it; the plaintext is
// wiped and not kept.
bool AllegatiNelBackup::opens_with_its_key(const fs::path& file, const protocol::AttachmentRef& ref,
                                           std::uint64_t taglia) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  if (ref.pezzo && *ref.pezzo > 0) {
    auto opener = attachment_piece_reader(ref);
    if (!opener) return false;
    // Each sealed chunk is 16 bytes longer than its plaintext. With pieces of 1000 and a file of
    // 2500 bytes the reads are 1016, 1016 and 468.
    const std::uint64_t passo = std::uint64_t{*ref.pezzo} + 16;
    Bytes blocco;
    for (std::uint64_t letti = 0; letti < taglia;) {
      blocco.resize(static_cast<std::size_t>(std::min(passo, taglia - letti)));
      if (!in.read(reinterpret_cast<char*>(blocco.data()), static_cast<std::streamsize>(blocco.size()))) return false;
      auto chiaro = protocol::stream_open_next_chunk(*opener, blocco);
      if (!chiaro) return false;
      secure_wipe(chiaro->data(), chiaro->size());
      letti += blocco.size();
    }
    // Chunks that open one by one are not enough: the stream must also accept that it ends here.
    return protocol::stream_open_finish(*opener).has_value();
  }
  // Tested before the buffer is allocated, so the size cannot ask for more memory than this.
  if (taglia > kInteroInMemoria) return false;
  Bytes tutto(static_cast<std::size_t>(taglia));
  if (!in.read(reinterpret_cast<char*>(tutto.data()), static_cast<std::streamsize>(tutto.size()))) return false;
  auto chiaro = protocol::open_attachment(ref, tutto);
  if (!chiaro) return false;
  secure_wipe(chiaro->data(), chiaro->size());
  return true;
}

std::expected<void, ClientError> AllegatiNelBackup::note_in_journal(std::string_view name) {
  auto cartella = journal_folder(media_);
  const auto errore = cartella ? cartella->append_synced(kDiarioDelBackup, std::string(name) + "\n") : cartella.error();
  if (errore) return std::unexpected(rifiuto("non prende il suo nome: " + errore.message()));
  return {};
}

// True means the file entered, false that it was skipped while the import goes on, and an error
// that the archive or the disk failed.
std::expected<bool, ClientError> AllegatiNelBackup::close_backup_attachment(std::string_view id, std::uint64_t taglia,
                                                                           std::string_view sha256) {
  if (!aperto_) return std::unexpected(rifiuto("chiuso senza essere cominciato"));
  // Whatever the outcome, nothing is open after a close.
  std::unique_ptr<Aperto> aperto = std::move(aperto_);
  auto scarta = [&] {
    aperto->file.reset();
    std::error_code ignorato;
    fs::remove(aperto->provvisorio, ignorato);
  };
  if (aperto->id != id) {
    scarta();
    return std::unexpected(rifiuto("chiuso un allegato diverso da quello aperto"));
  }
  // The digest is compared as text, so it must be written the way to_hex writes it.
  if (taglia != aperto->scritti || to_hex(aperto->impronta.finish()) != sha256) {
    scarta();
    return std::unexpected(rifiuto("taglia o impronta non tornano"));
  }
  errno = 0;
  if (!flush_to_disk(aperto->file.get())) {
    const int code = errno != 0 ? errno : EIO;
    scarta();
    return std::unexpected(rifiuto("non va sul disco: " + system_text(code)));
  }
  aperto->file.reset();
  // The entry is there: a file is opened only for an id found in nominati_, and no code here
  // erases from it.
  const auto& ref = nominati_.find(id)->second;
  // A complete copy this device already has is never replaced: an abandon would then take it.
  if (local_copy_complete(media_, ref)) {
    scarta();
    return false;
  }
  if (!opens_with_its_key(aperto->provvisorio, ref, taglia)) {
    annota(esecuzione::Livello::Avviso, "un allegato del backup non si apre con la sua chiave: non entra",
           {{"allegato", std::string(id)}});
    scarta();
    return false;
  }
  // Noted before the rename, so a process killed between the two leaves a line without a file
  // rather than a file no line names.
  if (auto noted = note_in_journal(id); !noted) {
    scarta();
    return std::unexpected(noted.error());
  }
  const auto finale = media_path(media_, id);
  auto mosso = rename_with_retry(aperto->provvisorio, *finale);
  // Syncing the folder makes the new name itself last through a power loss, not just the file's
  // contents.
  if (mosso) mosso = sync_folder(finale->parent_path());
  if (!mosso) {
    scarta();
    return std::unexpected(rifiuto("non prende il suo nome: " + mosso.error().testo));
  }
  entrati_.emplace_back(id);
  return true;
}

// A file still open means the archive was cut short. The count leaves out skipped attachments, and
// the journal stays until a commit or an abandon.
std::expected<std::uint64_t, ClientError> AllegatiNelBackup::end_backup_attachments() {
  if (aperto_) {
    drop_open();
    return std::unexpected(rifiuto("l'archivio finisce a meta di un allegato"));
  }
  return entrati_.size();
}

// The files go before the journal, so if this is interrupted the journal still names what is left.
void AllegatiNelBackup::abandon_backup_attachments() {
  drop_open();
  for (const auto& id : entrati_) remove_media_file(media_, id);
  entrati_.clear();
  drop_journal(media_);
}

// Once the journal is gone the files are here to stay, since nothing names them for removal any
// more.
void AllegatiNelBackup::commit_backup_attachments() {
  entrati_.clear();
  drop_journal(media_);
}

// For the journal of an import that was cut off; without a media folder or a journal it has
// nothing to do.
void settle_backup_journal(Engine& engine) {
  auto cartella = journal_folder(engine.media);
  if (!cartella) return;
  auto letto = cartella->read_whole(kDiarioDelBackup, kDiarioDelBackupMassimo);
  if (!letto) {
    // What stands at the journal's name is no journal of ours: it goes, and names nothing.
    annota(esecuzione::Livello::Avviso, "il diario di un import interrotto non si legge: si toglie",
           {{"diario", letto.error()}});
    drop_journal(engine.media);
    return;
  }
  if (!*letto) return;
  std::vector<std::string> ids;
  // From ".ab.x.parziale", a newline and "ab" it removes the first and collects the second. A last
  // line without a newline is read too.
  for (std::string_view resto = **letto; !resto.empty();) {
    const auto fine = resto.find('\n');
    const auto riga = resto.substr(0, fine);
    resto = fine == std::string_view::npos ? std::string_view() : resto.substr(fine + 1);
    if (riga.empty()) continue;
    // A temporary sibling's name begins with a dot, an attachment id never does.
    if (riga.front() == '.') {
      if (store::CartellaSenzaLink::is_entry_name(riga)) (void)cartella->remove(riga);
      continue;
    }
    ids.emplace_back(riga);
  }
  // The ids are not deleted outright: the import may have stored its messages before it was cut
  // off, and files still referenced must stay.
  const auto tolti = drop_unreferenced_media(engine, ids);
  annota("file di un import interrotto guardati", {{"entrati", std::to_string(ids.size())},
                                                   {"tolti", std::to_string(tolti.size())}});
  // Last, so that an interruption during the cleanup leaves the journal for another pass.
  drop_journal(engine.media);
}

}  // namespace qv::client
