#pragma once
// Attachment uploads: the plaintext is sealed as a stream of 1 MiB chunks, kept as a local
// copy in the media folder and sent piece by piece under the service's token. An attempt that
// fails resumes from what the service says it holds; an attachment that may wait is kept on
// this device when the service cannot be reached, and goes up later from its local copy.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati/caricamenti.hpp"
#include "qv/client/blocco_clienti.hpp"
#include "qv/client/media.hpp"
#include "qv/client/custodito.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/base/store.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::client {

// What the attachment work needs of the engine.
struct ContestoAllegati {
  trasporto::NetClient& net;
  const MediaStore& media;
  Registro& registro;
  Custodito<store::Store>& store;
  esecuzione::Orologio& orologio;
  protocol::IdentityAddress indirizzo;
  const SecretKey32& firma;
  // Raised while sessions end because the service cannot be reached.
  const std::atomic<bool>& offline;
  // Held shared while an upload runs, so that another process's start-up pass does not overlap it.
  ClientsLock& blocco;
};

using UploadSource = std::variant<std::filesystem::path, Bytes>;

struct UploadRequest {
  UploadSource source;
  Destinazione destinazione;
  std::string filename;
  std::string mime;
  bool generated = false;
  bool may_park = false;
  bool park_now = false;
};

struct AllegatoCaricato {
  protocol::AttachmentRef ref;
  std::uint64_t numero = 0;
  // Kept on this device, to go up later from its local copy.
  bool in_attesa = false;
};

inline constexpr std::uint64_t kMaxAllegato = std::uint64_t{1} << 31;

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
bool has_waiting_attachment(ContestoAllegati& ctx, std::string_view id);

// The failures worth another attempt: the network, and the service's busy or failing answers.
bool is_transient(const ClientError& e);

}  // namespace qv::client
