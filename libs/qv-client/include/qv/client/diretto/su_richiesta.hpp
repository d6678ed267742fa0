#pragma once
// Attachments that stay on this device for a contact whose devices all take direct files: the
// decision to keep one back, its mark, and its upload when it is asked for or needed; and what
// is left of a direct download that stopped half done.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;
class CaricamentoSuRichiesta;

// The mark of a kept attachment: the contact it was sent to, and its sealed length, which the
// kept copy has.
struct DaCaricare {
  std::string peer;
  std::uint64_t dichiarato = 0;
  bool operator==(const DaCaricare&) const = default;
};

// A direct download left with pieces missing: since when, and the sealed length once whole.
struct PezziAMeta {
  std::uint64_t dal_ms = 0;
  std::uint64_t atteso = 0;
  bool operator==(const PezziAMeta&) const = default;
};

// A partial file this old is given up with its record.
inline constexpr std::uint64_t kPezziAMetaScaduti = 259'199'999;

std::shared_ptr<CaricamentoSuRichiesta> upload_on_request_path();

bool may_leave_upload_to_direct(Engine& engine, std::string_view username, std::uint64_t size);
// A failure to write is logged; no mark is made for a name that is no contact.
void record_da_caricare(Engine& engine, std::string_view id, std::string_view username, std::uint64_t dichiarato);
// After the send: the upload starts now unless every active device of the contact takes
// direct files.
void direct_file_offer_peers(Engine& engine, std::string_view username, std::string_view id);

// The background upload of a marked attachment, one at a time per attachment; it ends quietly,
// leaving the mark when the upload fails.
void spawn_upload_on_request(Engine& engine, std::string id);
boost::asio::awaitable<void> upload_on_request_task(std::shared_ptr<Engine> engine, std::string id);
// The awaited upload of a marked attachment; without a mark there is nothing to do.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> upload_on_request(std::shared_ptr<Engine> engine,
                                                                                         std::string id);
// Whether the attachment was marked and no background upload of it runs; the mark goes.
bool take_upload_request_mark(Engine& engine, std::string_view id);
void clear_upload_request_mark(Engine& engine, std::string_view id);
// A "carica" from the contact named in the mark starts the background upload.
void answer_upload_request(Engine& engine, const protocol::IdentityAddress& sender, std::string_view id);

// The caller holds the store lock for these two.
std::optional<protocol::SignedDeviceList> device_list_of(store::Store& store, const protocol::IdentityAddress& address);
bool all_active_devices_marked(store::Store& store, const protocol::IdentityAddress& peer);

// After a direct download that brought pieces: the record goes once the file is whole, else
// it is made, keeping the time of the first interruption.
void note_half_done(Engine& engine, std::string_view id, std::uint64_t atteso, bool completo);
// Once a session: records of finished files go, and stale ones with their partial files.
void sweep_half_done(Engine& engine, std::uint64_t now_ms);

}  // namespace qv::client
