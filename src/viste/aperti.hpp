#pragma once
// The copies of attachments opened with other programs: where they came from, when they go,
// and the files being written now, so that what a crash leaves is deleted at the next start.
// Kept in the registry file; conversations on disk are keyed, never named.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fatto.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/json/text_reader.hpp"

#include "qv/protocol/json/record.hpp"

namespace qv::desktop {

inline constexpr std::string_view kNessunaCartellaAperti = "nessuna cartella dei file aperti";
inline constexpr std::string_view kApertoFuoriCartella = "il file aperto non e' nella sua cartella";

struct FileAperto {
  std::string file;           // the copy's name inside the folder
  std::string conversazione;  // the conversation's key, 64 hex digits
  bool gruppo = false;
  std::int64_t messaggio = 0;
  std::optional<std::int64_t> scade_ms;
  bool da_togliere = false;
  bool protetta = false;
  bool operator==(const FileAperto&) const = default;
};

// The entries of the registry file's "aperti" list; one failing entry fails the list.
protocol::json::Result<std::vector<FileAperto>> read_aperti_entries(std::string_view testo_della_lista);

// ".morvane-", 16 hexadecimal digits, ".parte": the name a file is written under first.
bool is_temp_part_name(std::string_view nome);

class RegistroAperti;

// A file being written: deleted when the guard goes unless it was completed.
class AperturaInCorso {
 public:
  AperturaInCorso(const AperturaInCorso&) = delete;
  AperturaInCorso& operator=(const AperturaInCorso&) = delete;
  AperturaInCorso(AperturaInCorso&& other) noexcept;
  ~AperturaInCorso();

  const std::filesystem::path& path() const { return path_; }
  // The temporary file now exists on disk.
  void set_creato() { creato_ = true; }

 private:
  friend class RegistroAperti;
  AperturaInCorso(std::filesystem::path path, std::shared_ptr<RegistroAperti> registro);

  std::filesystem::path path_;
  std::shared_ptr<RegistroAperti> registro_;
  bool armato_ = true;
  bool creato_ = false;
};

class RegistroAperti : public std::enable_shared_from_this<RegistroAperti> {
 public:
  static std::shared_ptr<RegistroAperti> create(std::optional<std::filesystem::path> cartella,
                                                std::optional<std::filesystem::path> file);

  // The key that conversations are keyed under, derived from the store's key when the core
  // opens; until then nothing can be registered.
  void set_store_key(const SecretKey32& chiave_del_magazzino);

  Fatto prepare_aperti_folder();
  // The number of entries dropped for naming anything but one file inside the folder; a list
  // refused as it stands (a link, a FIFO, a file too large) is told to `log`.
  std::size_t restore_aperti(std::int64_t now_ms, const std::function<void(std::string_view)>& log = {});
  std::optional<std::filesystem::path> aperti_folder_if_ready();
  std::optional<std::filesystem::path> aperti_data_folder();

  std::expected<AperturaInCorso, std::string> begin_apertura(const std::filesystem::path& temporaneo);
  void apertura_completed(AperturaInCorso& guardia, const std::filesystem::path& finale);
  Fatto register_aperto(const std::filesystem::path& copia, std::string_view conversazione, bool gruppo,
                        std::int64_t messaggio, std::optional<std::int64_t> scade_ms, bool protetta);

  void forget_aperti_of(std::string_view conversazione);
  void forget_aperti_of_chat_messages(std::string_view conversazione, const std::vector<std::int64_t>& messaggi);
  void forget_aperti_of_messages(const std::vector<std::int64_t>& uno_a_uno, const std::vector<std::int64_t>& di_gruppo);
  void aperti_mark_expired(std::int64_t now_ms);
  void forget_protected_aperti();
  void forget_all_aperti();

  // For the tests and the views of the folder: a copy of the entries and of the paths being written.
  std::vector<FileAperto> entries();
  std::vector<std::filesystem::path> in_corso();

 private:
  friend class AperturaInCorso;
  RegistroAperti(std::optional<std::filesystem::path> cartella, std::optional<std::filesystem::path> file);

  template <class Scelta>
  void mark_and_sweep(Scelta scelta);
  bool sweep_locked();
  void prune_locked();
  Fatto save_locked();
  std::optional<std::string> conversation_key_locked(std::string_view conversazione) const;
  void release(AperturaInCorso& guardia);

  // One lock for the whole registry, held across its file operations.
  std::mutex mutex_;
  std::vector<FileAperto> aperti_;
  std::vector<std::filesystem::path> in_corso_;
  std::vector<std::filesystem::path> trattenuti_;
  std::optional<std::filesystem::path> cartella_;
  std::optional<std::filesystem::path> file_;
  bool pronta_ = false;
  std::optional<SecretKey32> chiave_;
};

// The per-entry step of a sweep: whether the entry stays. A marked entry goes once its file is
// deleted or missing; a file that will not go keeps it, to be tried again. An entry whose name is
// not one file inside the folder goes, and nothing is deleted for it.
bool sweep_aperto_entry(const FileAperto& entry, const std::filesystem::path& cartella, bool& marcata, bool& cancellato);

// Deletes the registry file, its sibling and every file of the folder; needs no registry.
void wipe_aperti_folder(const std::filesystem::path& cartella, const std::filesystem::path& file);

// "aperti:" and the conversation, keyed under the store key's derived key, as 64 hex digits.
std::string aperti_conversation_key(const SecretKey32& chiave_del_magazzino, std::string_view conversazione);

}  // namespace qv::desktop

namespace qv::protocol::json {

template <>
struct Record<desktop::FileAperto> {
  using A = desktop::FileAperto;
  static constexpr std::string_view expecting = "struct Aperto";
  static constexpr auto fields = Fields{
      field("file", &A::file),
      field("conversazione", &A::conversazione),
      field("gruppo", &A::gruppo),
      field("messaggio", &A::messaggio),
      field("scade_ms", &A::scade_ms),
      field("da_togliere", &A::da_togliere, defaulted),
      field("protetta", &A::protetta, defaulted),
  };
};

}  // namespace qv::protocol::json
