/*
 * Keeps a list, in memory and on disk, of the copies written into one folder, and deletes them
 * when their conversation, message or expiry calls for it. A write starts with begin_apertura,
 * which saves the temporary name; apertura_completed moves the hold to the final name, and
 * register_aperto adds the entry while the guard still lives. The forget functions mark entries
 * and sweep them, and restore_aperti does the same at the start for what an earlier run left.
 * Copies are accepted only after both set_store_key and prepare_aperti_folder. Functions ending in
 * _locked expect the caller to hold mutex_.
 */
#include "viste/aperti.hpp"

#include <algorithm>
#include <system_error>

#include "custodia/file_di_custodia.hpp"
#include "lib/nomi_della_cartella.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"
#include "sistema/cartella_riservata.hpp"

namespace qv::desktop {

namespace fs = std::filesystem;

namespace {

// The folder's keep-out marker for the desktop indexer, made when the folder is restricted.
constexpr std::string_view kMarcatoreIndice = ".trackerignore";
// Part of every conversation key: with another label the entries already on disk would no longer
// match their conversations.
constexpr std::string_view kEtichettaChiave = "morvane/v1/aperti";
constexpr std::string_view kPrefissoParziale = ".morvane-";
constexpr std::string_view kSuffissoParziale = ".parte";

// The shape of the registry file. `in_corso` holds bare names, which restore_aperti joins to the
// folder again.
struct FileDegliAperti {
  std::vector<FileAperto> aperti;
  std::vector<std::string> in_corso;
};

}  // namespace

}  // namespace qv::desktop

namespace qv::protocol::json {

template <>
struct Record<desktop::FileDegliAperti> {
  using F = desktop::FileDegliAperti;
  static constexpr std::string_view expecting = "struct Aperti";
  static constexpr auto fields = Fields{
      field("aperti", &F::aperti, defaulted),
      field("in_corso", &F::in_corso, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json

namespace qv::desktop {

protocol::json::Result<std::vector<FileAperto>> read_aperti_entries(std::string_view testo_della_lista) {
  return protocol::json::from_json<std::vector<FileAperto>>(testo_della_lista);
}

// This check stands before deletion in both restore_aperti and remove_partial_file, so loosening
// it widens what they may delete.
bool is_temp_part_name(std::string_view nome) {
  // The exact length, 9 + 16 + 6 = 31, keeps prefix and suffix from overlapping and makes the
  // substr below valid.
  if (nome.size() != kPrefissoParziale.size() + 16 + kSuffissoParziale.size()) return false;
  if (!nome.starts_with(kPrefissoParziale) || !nome.ends_with(kSuffissoParziale)) return false;
  const auto cifre = nome.substr(kPrefissoParziale.size(), 16);
  return std::all_of(cifre.begin(), cifre.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

namespace {

SecretKey32 derived_key(const SecretKey32& chiave_del_magazzino) {
  auto d = crypto::hmac_sha256(chiave_del_magazzino.view(), as_bytes(kEtichettaChiave));
  SecretKey32 k{std::span<const std::uint8_t, 32>(d)};
  // The digest is the key itself, so the local array is cleared before returning.
  secure_wipe(d.data(), d.size());
  return k;
}

// The same key and conversation give the same text each time, which lets entries be found by
// comparing strings without storing the conversation.
std::string keyed(const SecretKey32& chiave, std::string_view conversazione) {
  const std::string testo = "aperti:" + std::string(conversazione);
  return to_hex(crypto::hmac_sha256(chiave.view(), as_bytes(testo)));
}

// Whether `nome` begins with the stem of the temporary file `parziale` and ".parziale-".
bool is_companion_of(std::string_view nome, std::string_view parziale) {
  if (!parziale.ends_with(kSuffissoParziale)) return false;
  // For ".morvane-0123456789abcdef.parte" the stem is ".morvane-0123456789abcdef.parziale-", and
  // whatever follows it is accepted.
  const std::string radice = std::string(parziale.substr(0, parziale.size() - kSuffissoParziale.size())) + ".parziale-";
  return nome.starts_with(radice);
}

// Asks about the name itself, so a link whose target is missing still counts as present.
bool exists_no_follow(const fs::path& p) {
  std::error_code e;
  return fs::symlink_status(p, e).type() != fs::file_type::not_found && !e;
}

// Deletes a temporary file and its companions; whether it is gone.
bool remove_partial_file(const fs::path& path) {
  const auto nome = path.filename().string();
  if (nome.empty()) return true;
  // A file with any other name is left on disk and reported as gone, so that the caller stops
  // tracking it.
  if (!is_temp_part_name(nome)) return true;
  std::error_code e;
  fs::remove(path, e);
  const auto cartella = path.parent_path();
  // Companions are looked for only in a real folder; through a link the loop would delete in
  // another place.
  if (!is_real_folder(cartella)) return !exists_no_follow(path);
  // Constructing the iterator resets `e`, so a failed remove above does not stop the search for
  // companions.
  for (fs::directory_iterator it(cartella, e), fine; !e && it != fine; it.increment(e)) {
    std::error_code t;
    if (it->is_directory(t)) continue;
    if (is_companion_of(it->path().filename().string(), nome)) fs::remove(it->path(), t);
  }
  return !exists_no_follow(path);
}

// The registry's own file, never read through a link planted in its place nor waited on.
std::expected<std::optional<std::string>, std::string> read_registry_file(const fs::path& path) {
  // The three outcomes are kept apart for restore_aperti: an error is logged, an empty optional
  // silently means no list, and a text is parsed.
  auto cartella = store::CartellaSenzaLink::open_chosen(path.parent_path());
  if (!cartella) return std::unexpected(path.parent_path().string() + ": " + cartella.error().message());
  return cartella->read_whole(path.filename().string(), kApertiJson.limite);
}

// Paths are compared as written, not resolved, so a path must be removed in the same spelling it
// was added with.
void remove_path(std::vector<fs::path>& paths, const fs::path& p) {
  std::erase_if(paths, [&](const fs::path& q) { return q == p; });
}

}  // namespace

std::string aperti_conversation_key(const SecretKey32& chiave_del_magazzino, std::string_view conversazione) {
  return keyed(derived_key(chiave_del_magazzino), conversazione);
}

AperturaInCorso::AperturaInCorso(fs::path path, std::shared_ptr<RegistroAperti> registro)
    : path_(std::move(path)), registro_(std::move(registro)) {}

// Moving the shared_ptr leaves `other` without a registry, so its destructor releases nothing and
// the file has one owner.
AperturaInCorso::AperturaInCorso(AperturaInCorso&& other) noexcept
    : path_(std::move(other.path_)),
      registro_(std::move(other.registro_)),
      armato_(other.armato_),
      creato_(other.creato_) {}

AperturaInCorso::~AperturaInCorso() {
  // Runs for a completed guard as well; there it only drops the hold on the final file, which from
  // then on needs an entry to survive a prune.
  if (registro_) registro_->release(*this);
}

std::shared_ptr<RegistroAperti> RegistroAperti::create(std::optional<fs::path> cartella, std::optional<fs::path> file) {
  // The object must be owned by a shared_ptr because begin_apertura calls shared_from_this; the
  // private constructor rules out make_shared.
  return std::shared_ptr<RegistroAperti>(new RegistroAperti(std::move(cartella), std::move(file)));
}

RegistroAperti::RegistroAperti(std::optional<fs::path> cartella, std::optional<fs::path> file)
    : cartella_(std::move(cartella)), file_(std::move(file)) {}

void RegistroAperti::set_store_key(const SecretKey32& chiave_del_magazzino) {
  auto k = derived_key(chiave_del_magazzino);
  std::lock_guard lock(mutex_);
  chiave_ = std::move(k);
}

std::optional<std::string> RegistroAperti::conversation_key_locked(std::string_view conversazione) const {
  if (!chiave_) return std::nullopt;
  return keyed(*chiave_, conversazione);
}

Fatto RegistroAperti::prepare_aperti_folder() {
  fs::path cartella;
  {
    std::lock_guard lock(mutex_);
    if (!cartella_) return std::unexpected(std::string(kNessunaCartellaAperti));
    cartella = *cartella_;
    // Cleared before the folder is touched, so that copies are refused while the work below runs
    // without the lock, and afterwards if it fails.
    pronta_ = false;
  }
  std::error_code e;
  // Only the parents are made here. The last folder is left to open_or_make, which deals with a
  // link in its place.
  fs::create_directories(cartella.parent_path(), e);
  // A link where the folder belongs goes as a link and a real folder is made: the copies, the
  // rights and the marker are never put behind it.
  if (!e) {
    if (auto fatta = store::CartellaSenzaLink::open_or_make(cartella); !fatta) e = fatta.error();
  }
  if (e) return std::unexpected("cartella dei file aperti " + cartella.string() + ": " + e.message());
  if (auto r = restrict_folder_to_user(cartella); !r) return r;
  std::lock_guard lock(mutex_);
  pronta_ = true;
  return {};
}

// The order matters: the entries must be in `aperti_` before prune_locked runs, since it deletes
// the files that no entry names. After a list that could not be read, that means the copies left
// in the folder are deleted.
std::size_t RegistroAperti::restore_aperti(std::int64_t now_ms, const std::function<void(std::string_view)>& log) {
  std::lock_guard lock(mutex_);
  if (!cartella_ || !file_) return 0;
  // A file that cannot be read or parsed counts as none.
  FileDegliAperti letto;
  auto testo = read_registry_file(*file_);
  if (!testo && log) log("file aperti: " + testo.error() + ": si riparte da una lista vuota");
  if (testo && *testo) {
    if (auto r = protocol::json::from_json<FileDegliAperti>(**testo)) letto = std::move(*r);
  }
  // Only a name of one file inside the folder is ours: any other would lead the sweep outside it.
  const std::size_t rifiutate =
      std::erase_if(letto.aperti, [](const FileAperto& a) { return !store::CartellaSenzaLink::is_entry_name(a.file); });
  aperti_ = std::move(letto.aperti);
  // Records that memory now differs from the file, because an entry was refused or an unfinished
  // file was dealt with, and so must be saved.
  bool tolti = rifiutate > 0;
  in_corso_.clear();
  for (const auto& nome : letto.in_corso) {
    // A file being written is named inside the folder, as an entry is: a path or any other name
    // would have the start delete a file of the user's.
    if (!store::CartellaSenzaLink::is_entry_name(nome) || !is_temp_part_name(nome)) {
      tolti = true;
    } else if (remove_partial_file(*cartella_ / nome)) {
      tolti = true;
    } else {
      // The file would not go, so it stays listed and is tried again at the next start.
      in_corso_.push_back(*cartella_ / nome);
    }
  }
  // The status is that of the name itself: a link standing where the copy was is not a regular
  // file, and its entry is dropped.
  std::erase_if(aperti_, [&](const FileAperto& a) {
    std::error_code t;
    return !fs::is_regular_file(fs::symlink_status(*cartella_ / a.file, t));
  });
  prune_locked();
  for (auto& a : aperti_) {
    // A protected copy is marked at every start, whatever its expiry. The expiry is inclusive:
    // with scade_ms 1000 the copy goes at now_ms 1000.
    if (a.protetta || (a.scade_ms && *a.scade_ms <= now_ms)) a.da_togliere = true;
  }
  if (tolti) (void)save_locked();
  sweep_locked();
  return rifiutate;
}

std::optional<fs::path> RegistroAperti::aperti_folder_if_ready() {
  std::lock_guard lock(mutex_);
  if (cartella_ && pronta_) return cartella_;
  return std::nullopt;
}

std::optional<fs::path> RegistroAperti::aperti_data_folder() {
  std::lock_guard lock(mutex_);
  if (!file_) return std::nullopt;
  return file_->parent_path();
}

std::expected<AperturaInCorso, std::string> RegistroAperti::begin_apertura(const fs::path& temporaneo) {
  std::lock_guard lock(mutex_);
  // Two lists with two purposes: `in_corso_` is saved so that a crash leaves a trace,
  // `trattenuti_` lives in memory and keeps prune_locked off the file.
  in_corso_.push_back(temporaneo);
  trattenuti_.push_back(temporaneo);
  if (auto r = save_locked(); !r) {
    // If the name could not be saved, a crash would leave a file nobody knows of, so both lists
    // are undone and no guard is given.
    remove_path(in_corso_, temporaneo);
    remove_path(trattenuti_, temporaneo);
    return std::unexpected("il registro dei file aperti: " + r.error());
  }
  // The temporary guard is moved into the result and loses its registry, so its destructor does
  // not call release while mutex_ is held; the mutex is not recursive.
  return AperturaInCorso(temporaneo, shared_from_this());
}

void RegistroAperti::apertura_completed(AperturaInCorso& guardia, const fs::path& finale) {
  {
    // The hold passes from the temporary to the final name under one lock, so no prune can run
    // between the two steps.
    std::lock_guard lock(mutex_);
    remove_path(trattenuti_, guardia.path_);
    trattenuti_.push_back(finale);
    remove_path(in_corso_, guardia.path_);
    (void)save_locked();
  }
  // The guard now stands for the final file: release will drop the hold on this path and, being
  // disarmed, delete nothing.
  guardia.path_ = finale;
  guardia.armato_ = false;
  guardia.creato_ = false;
}

void RegistroAperti::release(AperturaInCorso& guardia) {
  // Deletes only what was really created and not completed; a guard dropped before set_creato
  // touches no file.
  if (guardia.armato_ && guardia.creato_) remove_partial_file(guardia.path_);
  std::lock_guard lock(mutex_);
  remove_path(trattenuti_, guardia.path_);
  // The registry file is rewritten only if the path was still listed; after a completed write it
  // no longer is.
  const auto prima = in_corso_.size();
  remove_path(in_corso_, guardia.path_);
  if (in_corso_.size() != prima) (void)save_locked();
}

Fatto RegistroAperti::register_aperto(const fs::path& copia, std::string_view conversazione, bool gruppo,
                                      std::int64_t messaggio, std::optional<std::int64_t> scade_ms, bool protetta) {
  std::lock_guard lock(mutex_);
  if (!cartella_ || !pronta_) return std::unexpected(std::string(kNessunaCartellaAperti));
  // The parent must equal the folder as written, because an entry keeps only the file name and is
  // later joined to `cartella_`.
  if (!copia.has_filename() || copia.parent_path() != *cartella_) {
    return std::unexpected(std::string(kApertoFuoriCartella));
  }
  auto chiave = conversation_key_locked(conversazione);
  // Without the store's key the copy could not be found again by its conversation.
  if (!chiave) return std::unexpected(std::string(kNessunaCartellaAperti));
  const auto nome = copia.filename().string();
  // One entry for each file name: registering the same name again replaces the earlier
  // conversation, message and expiry.
  std::erase_if(aperti_, [&](const FileAperto& a) { return a.file == nome; });
  aperti_.push_back(FileAperto{nome, std::move(*chiave), gruppo, messaggio, scade_ms, false, protetta});
  return save_locked();
}

// `scelta` runs with mutex_ held, so it must not call back into the registry.
template <class Scelta>
void RegistroAperti::mark_and_sweep(Scelta scelta) {
  std::lock_guard lock(mutex_);
  for (auto& a : aperti_) {
    if (scelta(a)) a.da_togliere = true;
  }
  // The sweep always runs, and also retries entries marked earlier whose files would not go. The
  // prune follows only if a file was deleted or no entry is left.
  if (sweep_locked() || aperti_.empty()) prune_locked();
}

void RegistroAperti::forget_aperti_of(std::string_view conversazione) {
  std::optional<std::string> chiave;
  {
    // The lock is released before mark_and_sweep, which takes it again. Without a store key
    // `chiave` stays empty and no new entry is marked.
    std::lock_guard lock(mutex_);
    chiave = conversation_key_locked(conversazione);
  }
  mark_and_sweep([&](const FileAperto& a) { return chiave && a.conversazione == *chiave; });
}

void RegistroAperti::forget_aperti_of_chat_messages(std::string_view conversazione, const std::vector<std::int64_t>& messaggi) {
  std::optional<std::string> chiave;
  {
    std::lock_guard lock(mutex_);
    chiave = conversation_key_locked(conversazione);
  }
  mark_and_sweep([&](const FileAperto& a) {
    return chiave && a.conversazione == *chiave && std::find(messaggi.begin(), messaggi.end(), a.messaggio) != messaggi.end();
  });
}

void RegistroAperti::forget_aperti_of_messages(const std::vector<std::int64_t>& uno_a_uno,
                                               const std::vector<std::int64_t>& di_gruppo) {
  if (uno_a_uno.empty() && di_gruppo.empty()) return;
  mark_and_sweep([&](const FileAperto& a) {
    // Message numbers of the two kinds are kept apart: 7 in `di_gruppo` marks only group entries
    // with message 7, whichever their conversation.
    const auto& ids = a.gruppo ? di_gruppo : uno_a_uno;
    return std::find(ids.begin(), ids.end(), a.messaggio) != ids.end();
  });
}

void RegistroAperti::aperti_mark_expired(std::int64_t now_ms) {
  mark_and_sweep([&](const FileAperto& a) { return a.scade_ms && now_ms >= *a.scade_ms; });
}

void RegistroAperti::forget_protected_aperti() {
  mark_and_sweep([](const FileAperto& a) { return a.protetta; });
}

void RegistroAperti::forget_all_aperti() {
  mark_and_sweep([](const FileAperto&) { return true; });
}

std::vector<FileAperto> RegistroAperti::entries() {
  std::lock_guard lock(mutex_);
  return aperti_;
}

std::vector<fs::path> RegistroAperti::in_corso() {
  std::lock_guard lock(mutex_);
  return in_corso_;
}

bool sweep_aperto_entry(const FileAperto& entry, const fs::path& cartella, bool& marcata, bool& cancellato) {
  if (!entry.da_togliere) return true;
  // Set even if the file then cannot be deleted, so that the caller saves the mark and a restart
  // still knows the copy must go.
  marcata = true;
  if (!store::CartellaSenzaLink::is_entry_name(entry.file)) return false;
  std::error_code e;
  // remove returns false both for a missing file, where `e` stays clear and the entry goes, and
  // for a failure such as a denied permission, where the entry stays.
  if (fs::remove(cartella / entry.file, e)) {
    cancellato = true;
    return false;
  }
  // Not there any more is as good as deleted; any other failure is tried again later.
  return static_cast<bool>(e) && e != std::errc::no_such_file_or_directory;
}

bool RegistroAperti::sweep_locked() {
  if (!cartella_) {
    // With no folder there is no file to delete, so marked entries are simply forgotten.
    std::erase_if(aperti_, [](const FileAperto& a) { return a.da_togliere; });
    return false;
  }
  bool marcata = false;
  bool cancellato = false;
  // Negated because erase_if removes on true, while sweep_aperto_entry returns true for an entry
  // that stays.
  std::erase_if(aperti_, [&](const FileAperto& a) { return !sweep_aperto_entry(a, *cartella_, marcata, cancellato); });
  if (marcata) (void)save_locked();
  return cancellato;
}

void RegistroAperti::prune_locked() {
  // Behind a link the loop would delete the files of some other folder.
  if (!cartella_ || !is_real_folder(*cartella_)) return;
  std::error_code e;
  for (fs::directory_iterator it(*cartella_, e), fine; !e && it != fine; it.increment(e)) {
    std::error_code t;
    if (it->is_directory(t)) continue;
    const auto& p = it->path();
    const auto nome = p.filename().string();
    if (nome == kMarcatoreIndice) continue;
    // The registry file may lie in this same folder, and neither it nor its sibling is named by an
    // entry.
    if (file_ && (p == *file_ || p == sibling_of(*file_))) continue;
    if (std::any_of(aperti_.begin(), aperti_.end(), [&](const FileAperto& a) { return a.file == nome; })) continue;
    if (std::any_of(trattenuti_.begin(), trattenuti_.end(), [&](const fs::path& q) {
          // A file being written has no entry yet, so the held paths protect it and its
          // companions. The parents are compared because a held path may be in another folder.
          return q == p || (q.parent_path() == p.parent_path() && is_companion_of(nome, q.filename().string()));
        })) {
      continue;
    }
    fs::remove(p, t);
  }
}

Fatto RegistroAperti::save_locked() {
  // Without a registry file the list lives in memory only, and saving counts as done.
  if (!file_) return {};
  FileDegliAperti f{aperti_, {}};
  // Only the folder's own files being written are kept for the next start; one in a folder the
  // user chose is removed by its guard, and a crash leaves it there.
  for (const auto& p : in_corso_) {
    // Only the name is stored, since restore_aperti refuses anything that is not a plain entry
    // name.
    if (cartella_ && p.parent_path() == *cartella_) f.in_corso.push_back(p.filename().string());
  }
  auto testo = protocol::json::to_json_checked(f);
  if (!testo) return std::unexpected(file_->string() + ": " + testo.error().text());
  return write_file_atomically(*file_, as_bytes(*testo));
}

void wipe_aperti_folder(const fs::path& cartella, const fs::path& file) {
  std::error_code e;
  fs::remove(file, e);
  fs::remove(sibling_of(file), e);
  if (!is_real_folder(cartella)) {
    // Removes the link itself and leaves what it points to alone; if nothing is there, this does
    // nothing.
    fs::remove(cartella, e);
    return;
  }
  for (fs::directory_iterator it(cartella, e), fine; !e && it != fine; it.increment(e)) {
    std::error_code t;
    // Subfolders and the folder itself stay, and a file that cannot be deleted does not stop the
    // others.
    if (!it->is_directory(t)) fs::remove(it->path(), t);
  }
}

}  // namespace qv::desktop
