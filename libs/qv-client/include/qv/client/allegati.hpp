#pragma once
// Attachments as the rest of the engine meets them: this run's uploads and the ready ones that
// wait for their message, uploads and downloads in pieces, a received attachment's plaintext,
// pictures from outside decoded under fixed limits, our profile photo and what contacts see of
// it, local files nothing names any more, the reservations no upload will use, and a shared
// wallpaper's download. The other headers of the area sit beside its sources.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/esecuzione/custodito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/media.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/flusso.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/store.hpp"

namespace qv::esecuzione {
class Orologio;
}
namespace qv::trasporto {
class NetClient;
}

namespace qv::client {

struct Engine;
struct MediaStore;
class ClientsLock;

// This run's uploads.

enum class Fase : std::uint8_t { prepara = 0, carica = 1, riprova = 2, in_coda = 3 };

struct TransferItem {
  std::uint64_t chiave = 0;
  std::string filename;
  std::string mime;
  std::string destinazione;
  bool gruppo = false;
  std::uint64_t byte_mandati = 0;
  std::uint64_t byte_totali = 0;
  Fase fase = Fase::prepara;
  std::uint32_t tentativo = 0;

  bool operator==(const TransferItem&) const = default;
};

enum class TipoDestinazione : std::uint8_t { peer, gruppo, nessuna, storia };

struct Destinazione {
  TipoDestinazione tipo = TipoDestinazione::nessuna;
  std::string testo;
};

// A group's uploads are made for its id as stored, and claimed, parked and resumed under it.
inline Destinazione group_upload_destination(std::string group_id) {
  return {TipoDestinazione::gruppo, std::move(group_id)};
}

struct Caricato {
  protocol::AttachmentRef allegato;
  std::string destinazione;
  std::uint8_t gruppo = 0;
  std::string gettone;
  std::uint64_t dichiarato = 0;
  bool preso = false;
  // Kept on this device without the line: its record is what sends it up later.
  bool in_attesa = false;

  bool operator==(const Caricato&) const = default;
};

// The first upload's number: random in [2^32, 2^52 - 2^32), so that numbers of two runs do
// not meet and stay exact in the interface's numbers.
std::uint64_t first_upload_id(RandomSource& rng);

struct NullaDaAnnullare {};
struct AnnullatoSenzaId {};
struct AttesaAnnullata {
  std::string attachment_id;
};
struct Annullato {
  std::string attachment_id;
};
struct ProntoTolto {
  Caricato caricato;
};
using EsitoAnnullamento = std::variant<NullaDaAnnullare, AnnullatoSenzaId, AttesaAnnullata, Annullato, ProntoTolto>;

// What the area keeps of one engine in memory: the uploads, the shared photo state, the
// wallpapers downloading and the orphan pacing. Only the area's own sources reach it, through
// `stato_di`, which their private header defines.
class Allegati {
 public:
  explicit Allegati(const esecuzione::Orologio& orologio);
  ~Allegati();
  Allegati(const Allegati&) = delete;
  Allegati& operator=(const Allegati&) = delete;

  // When the client opens: this run's uploads are numbered from `primo_numero`.
  void open(std::uint64_t primo_numero);

  std::vector<TransferItem> uploads_in_progress();
  bool upload_in_progress(std::string_view attachment_id);
  // The attachment id of the upload running under that number, once it has one.
  std::optional<std::string> pending_upload_id_for(std::uint64_t numero);
  EsitoAnnullamento cancel_upload(std::uint64_t numero);
  // `caricato_sconosciuto` unless a ready upload that no send took has that number.
  [[nodiscard]] std::expected<void, ClientError> protect_ready_upload(std::uint64_t numero, bool protetto);
  // The ready upload under that number, taken by a send or not.
  std::optional<Caricato> ready_upload(std::uint64_t numero);

 private:
  struct Stato;
  friend Stato& stato_di(Allegati& allegati);
  std::unique_ptr<Stato> stato_;
};

// Uploads and downloads in pieces.

// What the attachment work needs of the engine.
struct ContestoAllegati {
  trasporto::NetClient& net;
  const MediaStore& media;
  // The uploads are registered in the area's state.
  Allegati& allegati;
  esecuzione::Custodito<store::Store>& store;
  esecuzione::Orologio& orologio;
  protocol::IdentityAddress indirizzo;
  const SecretKey32& firma;
  // Raised while sessions end because the service cannot be reached.
  const std::atomic<bool>& offline;
  // Held shared while an upload runs, so that another process's start-up pass does not overlap it.
  ClientsLock& blocco;
  // Whose ports an upload reaches up through; none for a context built without an engine.
  Engine* motore = nullptr;
};

struct ContestoDelMotore {
  explicit ContestoDelMotore(Engine& engine, store::Identity identita);
  ContestoDelMotore(const ContestoDelMotore&) = delete;
  ContestoDelMotore& operator=(const ContestoDelMotore&) = delete;

  store::Identity identita;
  ContestoAllegati ctx;
};

// Fails when our own identity does not read.
[[nodiscard]] std::expected<std::unique_ptr<ContestoDelMotore>, ClientError> attachment_context(Engine& engine);

// Bytes held in memory (a recorded voice note) are wiped once the upload is done with them.
using UploadSource = std::variant<std::filesystem::path, SecretBytes>;
// Bytes made in memory as a source: the plain buffer is wiped and emptied.
SecretBytes memory_source(Bytes&& bytes);

struct UploadRequest {
  UploadSource source;
  Destinazione destinazione;
  std::string filename;
  std::string mime;
  bool generated = false;
  bool may_park = false;
  bool park_now = false;
  // A file the user chose for a contact or a group: noted in the store before its seal, until its
  // row is written, so that a run killed meanwhile leaves the row of a file not sent.
  bool note_before_seal = false;
};

struct AllegatoCaricato {
  protocol::AttachmentRef ref;
  std::uint64_t numero = 0;
  // Kept on this device, to go up later from its local copy.
  bool in_attesa = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_attachment(
    ContestoAllegati& ctx, UploadRequest richiesta);
// The service lets go of a blob this account put up.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> delete_uploaded_blob(ContestoAllegati& ctx,
                                                                                           std::string id);

// A waiting attachment goes up from its local copy, from what the service already holds; a
// failure that may pass leaves its record for the next session.
struct LavoroInAttesa {
  std::string attachment_id;
  std::string filename;
  std::string mime;
  Destinazione destinazione;
  std::uint64_t byte_totali = 0;
};

[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> upload_waiting_attachment(ContestoAllegati& ctx,
                                                                                                 LavoroInAttesa lavoro);

// A waiting attachment whose id holds another blob at the service cannot go up under it: its
// local copy is sealed again under a fresh id and key into the media folder. The caller records
// the new copy as waiting together with the row that names it; the old one is left as it was.
struct CopiaRisigillata {
  protocol::AttachmentRef ref;
  std::uint64_t dichiarato = 0;
};
[[nodiscard]] std::expected<CopiaRisigillata, ClientError> reseal_local_copy(ContestoAllegati& ctx,
                                                                           const protocol::AttachmentRef& vecchio);

// The longest piece of a sealed copy that goes up from the media folder: one chunk and its tag.
inline constexpr std::uint64_t kPezzoDellaCopia = 1'048'592;
// The sealed copy `id` kept on this device, `dichiarato` bytes long, goes up from what the
// service already holds. It shows no progress and cannot be cancelled.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> upload_local_copy(ContestoAllegati& ctx,
                                                                                         std::string id,
                                                                                         std::uint64_t dichiarato);

// Takes one whole buffer; a refusal carries its reason.
using Scarico = std::function<std::expected<void, std::string>(ByteView)>;

struct Scaricato {
  std::uint64_t consegnati = 0;
  bool copia_locale_completa = false;
  // This call brought the ciphertext from the service and kept it whole: the blob is picked up.
  bool copia_scritta = false;
};

[[nodiscard]] std::expected<protocol::StreamOpener, ClientError> attachment_piece_reader(const protocol::AttachmentRef& ref);
[[nodiscard]] boost::asio::awaitable<std::expected<Scaricato, ClientError>> download_attachment(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref, protocol::StreamOpener opener, Scarico scarico);
// Downloads into the destination through a temporary sibling, renamed into place only once the
// whole plaintext has checked against the reference: a failure leaves no file there. One sealed
// blob is opened whole (`fetch_attachment_bytes`), pieces one at a time.
[[nodiscard]] boost::asio::awaitable<std::expected<Scaricato, ClientError>> save_attachment_file(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref, std::filesystem::path destinazione);

// A received attachment's plaintext in memory: the local copy when it opens, else fetched from
// the service, which leaves a local copy behind.
struct Recuperato {
  Bytes chiaro;
  // A complete local copy was written by this call.
  bool copia_scritta = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<Recuperato, ClientError>> fetch_attachment_bytes(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref);
// An attachment sealed in pieces, downloaded into one buffer of its declared size; on a failure
// the part already opened is wiped before it is released.
[[nodiscard]] boost::asio::awaitable<std::expected<Bytes, ClientError>> fetch_attachment_whole(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref);

// Attachments uploaded ahead of their message.

struct FileScelto {
  std::filesystem::path percorso;
  std::string mime;
  // A username, or a group's id.
  std::string destinazione;
  bool gruppo = false;
  bool park_now = false;
};

// A choice names its file by its canonical path, with no link or `..` in it: a path noted
// earlier that no longer is its own canonical form now names another file through a link, or none.
[[nodiscard]] bool still_as_chosen(const std::filesystem::path& percorso);

// Checks the destination, then uploads for it; the upload stays ready under its number.
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_for_destination(
    std::shared_ptr<Engine> engine, UploadRequest richiesta);
[[nodiscard]] boost::asio::awaitable<std::expected<AllegatoCaricato, ClientError>> upload_chosen_file(
    std::shared_ptr<Engine> engine, FileScelto file);
UploadRequest chosen_file_upload(FileScelto file);

// Whether the attachment's upload record still holds a reservation at the service.
bool upload_holds_token(Engine& engine, std::string_view attachment_id);

// A photo to be seen a limited number of times goes without caption; checked before the claim,
// so that a refused send leaves the upload ready.
[[nodiscard]] std::expected<void, ClientError> refuse_caption_of_limited_view(Engine& engine, std::uint64_t numero,
                                                                            std::string_view didascalia);
// Takes the ready upload made for the conversation (`gruppo` 1 for a group) out of the registry
// for one send; an upload that still holds a reservation shows again as waiting meanwhile.
[[nodiscard]] std::expected<Caricato, ClientError> claim_for_send(Engine& engine, std::uint64_t numero,
                                                                std::string_view destinazione, std::uint8_t gruppo);
// After the send: `sta` when a message now stands that carries it, `riuscito` when the send
// succeeded; a failed one is no upload of this run any more.
void settle_after_send(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta, bool riuscito);

// The attachment is no upload of this run any more.
void forget_upload(Engine& engine, std::string_view attachment_id);
// The note of a chosen file's seal goes: its row is written, or it will have none.
void forget_file_in_sigillo(Engine& engine, std::string_view attachment_id);
// A ready upload given up by its caller: its number goes, and what it holds at the service.
// False when no unclaimed ready upload had that number.
[[nodiscard]] boost::asio::awaitable<bool> settle_attachment_upload(std::shared_ptr<Engine> engine,
                                                                    std::uint64_t numero);

// A voice note or a sticker whose send fails leaves nothing behind at the service.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::expected<T, ClientError>> release_unless_sent(
    std::shared_ptr<Engine> engine, std::uint64_t numero, boost::asio::awaitable<std::expected<T, ClientError>> invio) {
  auto inviato = co_await std::move(invio);
  if (!inviato) co_await settle_attachment_upload(engine, numero);
  co_return inviato;
}

// Reservations at the service that no upload will use any more.

// Logs its store failure; starts the release when it abandoned something while a session runs.
void check_waiting_attachments(std::shared_ptr<Engine> engine);
void spawn_upload_release(std::shared_ptr<Engine> engine);

// Local attachment files that nothing refers to any more.

// One pass over the stored queue, paced; an id leaves it once a check has run on it to the end.
void check_orphan_queue(Engine& engine);
// The same check on the engine's store, folder and uploads; empty without a folder or on a
// store error, which is logged.
std::vector<std::string> drop_unreferenced_media(Engine& engine, std::vector<std::string> ids);
// The same for at most one id; nothing to do without one.
std::vector<std::string> drop_media_if_unreferenced(Engine& engine, const std::optional<std::string>& id);

// Pictures that nobody vouches for, decoded under fixed limits checked before a picture is
// allocated.

// 8-bit RGB, rows top to bottom.
struct ImmagineRgb {
  std::uint32_t larghezza = 0;
  std::uint32_t altezza = 0;
  Bytes pixel;

  bool operator==(const ImmagineRgb&) const = default;
};

enum class ImageFailure : std::uint8_t { Unsupported = 0, OverLimits = 1, Damaged = 2, TooHeavy = 3 };

// PNG, JPEG, GIF (its first frame) and WebP (its first frame), told apart by content; anything
// else is `Unsupported`. Alpha is laid onto white.
[[nodiscard]] std::expected<ImmagineRgb, ImageFailure> decode_image_bounded(ByteView bytes, std::uint32_t lato_massimo);
// A picture from outside as a small JPEG of its pixels alone, no metadata: within 1000 pixels
// at quality 80, else 65, else within 720 at 60, which may weigh up to 524,288 bytes.
[[nodiscard]] std::expected<Bytes, ImageFailure> make_preview_jpeg(ByteView bytes);
[[nodiscard]] std::expected<Bytes, ClientError> encode_jpeg(const ImmagineRgb& immagine, int qualita);

// Our profile photo: kept in the store, uploaded, and what each contact sees of it.

inline constexpr std::string_view kMiaFotoJpeg = "mia_foto_jpeg";
// The photo's version raised and its renewal made due, the profile read afresh inside the write
// so that another process's change to it is kept. The caller holds the store mutex.
[[nodiscard]] std::expected<void, ClientError> mark_own_photo_rotation(store::Store& store);
// The new photo version. The picture is made into the photo, uploaded, then stored; the blob
// it replaces is deleted and our devices are told.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> set_own_photo(
    std::shared_ptr<Engine> engine, Bytes immagine);
// Without a photo, nothing happens.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> remove_own_photo(std::shared_ptr<Engine> engine);
// "contatti" or "nessuno"; stored only while the photo has a reference.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> set_photo_visibility(
    std::shared_ptr<Engine> engine, std::string chi);
// A photo taken back from an account archive, inside the caller's transaction. False, storing
// nothing, when the text is not hex, this device holds a picture already, the profile names
// another one or the bytes are no valid photo. A photo the profile did not name waits for its
// first upload; the bytes of the one it names are kept beside it.
[[nodiscard]] std::expected<bool, ClientError> import_own_photo(store::Store& store, std::string_view jpeg_hex,
                                                  std::optional<std::string_view> visibilita);

enum class VisibilitaFoto : std::uint8_t { sono_io = 0, visibile = 1, in_ritiro = 2, nascosta = 3 };

// The caller holds the store mutex.
[[nodiscard]] std::expected<VisibilitaFoto, ClientError> photo_visible_to_peer(Engine& engine, store::Store& store,
                                                                 const protocol::IdentityAddress& own,
                                                                 const protocol::IdentityAddress& peer,
                                                                 const protocol::MessageBody& body);
protocol::DecisioneFoto photo_decision(VisibilitaFoto visibilita);
// Uploads the stored photo again under a new key; true when the profile took the new reference.
// With `rotate` the old blob is deleted and contacts are told at once.
[[nodiscard]] boost::asio::awaitable<std::expected<bool, ClientError>> renew_profile_photo(
    std::shared_ptr<Engine> engine, bool rotate);
// Started without waiting; logs a failure.
void photo_renewal_task(std::shared_ptr<Engine> engine, bool rotate);
// After a seal for a peer that may see the photo; the caller holds the store mutex.
void renew_photo_if_due(Engine& engine, store::Store& store);
// Whether an upload made at `caricata_ms` is still fresh at `now_ms`.
bool photo_upload_fresh(std::uint64_t caricata_ms, bool ruota_dovuta, std::uint64_t now_ms);

// While it lives the peer's messages (the peer's address text) carry our profile without the photo.
class RitiroInCorso {
 public:
  RitiroInCorso(Engine& engine, std::string peer);
  ~RitiroInCorso();
  RitiroInCorso(const RitiroInCorso&) = delete;
  RitiroInCorso& operator=(const RitiroInCorso&) = delete;

 private:
  Engine& engine_;
  std::string peer_;
};

// The settings of external backups.

// Marks that a chat's discretion changed at `t_ms`.
[[nodiscard]] std::expected<void, ClientError> stamp_backup_esterno(store::Store& store, std::uint64_t t_ms);

// The picture of a wallpaper that the other person shared, fetched in the background the first
// time the conversation is shown.

// A shared wallpaper whose picture has not arrived: which one it is, and where its picture is.
struct SfondoDaScaricare {
  protocol::AttachmentRef allegato;
  std::uint64_t versione = 0;
  std::string uid;
  bool operator==(const SfondoDaScaricare&) const = default;
};

// Starts it on the client's runtime and returns at once; nothing without a runtime.
void spawn_shared_wallpaper_download(Engine& engine, std::string conversazione, SfondoDaScaricare sfondo);

// The attachment files a backup archive carries, for one import: each written into a
// temporary sibling, checked against its size, its digest and the key of the message that
// names it, then put in place under its id. Whatever the import put in place goes again when
// it fails, and a journal in the folder tells the next open what a cut import left behind.
class AllegatiNelBackup {
 public:
  explicit AllegatiNelBackup(MediaStore media);
  ~AllegatiNelBackup();
  AllegatiNelBackup(const AllegatiNelBackup&) = delete;
  AllegatiNelBackup& operator=(const AllegatiNelBackup&) = delete;

  void name_backup_attachment(const std::optional<protocol::AttachmentRef>& ref);
  [[nodiscard]] std::expected<void, ClientError> write_backup_piece(std::string_view id, std::uint64_t inizio,
                                                                    ByteView dati);
  // Whether the file entered.
  [[nodiscard]] std::expected<bool, ClientError> close_backup_attachment(std::string_view id, std::uint64_t taglia,
                                                                         std::string_view sha256);
  // How many files entered.
  [[nodiscard]] std::expected<std::uint64_t, ClientError> end_backup_attachments();
  void abandon_backup_attachments();
  // The store holds the messages that name the files: the journal is done with.
  void commit_backup_attachments();

  const std::vector<std::string>& entrati() const { return entrati_; }

 private:
  struct Aperto;
  [[nodiscard]] std::expected<void, ClientError> open_piece(std::string_view id);
  // An id put in place, or a temporary sibling's name about to be made.
  [[nodiscard]] std::expected<void, ClientError> note_in_journal(std::string_view name);
  void drop_open();
  bool opens_with_its_key(const std::filesystem::path& file, const protocol::AttachmentRef& ref, std::uint64_t taglia);

  MediaStore media_;
  std::unique_ptr<Aperto> aperto_;
  std::map<std::string, protocol::AttachmentRef, std::less<>> nominati_;
  std::vector<std::string> entrati_;
};

// The journal's name in the media folder.
inline constexpr std::string_view kDiarioDelBackup = ".entrati-dal-backup";
// Far more than the lines of any archive's attachments: a larger journal is not one we wrote.
inline constexpr std::size_t kDiarioDelBackupMassimo = 16 * 1024 * 1024;
// At open: the files that an import cut short had put in place go, unless the store names them,
// and so do the temporary siblings it had begun.
void settle_backup_journal(Engine& engine);

}  // namespace qv::client
