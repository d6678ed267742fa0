#pragma once
// What the views of devices, invite previews and the permission-only setting make of the
// records the client hands out.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "qv/varco/viste_inviti.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv {
struct Uuid;
}
namespace qv::client {
class ClientError;
struct ReaderEntry;
struct ReadersCard;
}  // namespace qv::client
namespace qv::protocol {
struct DeviceEntry;
struct Invite;
}  // namespace qv::protocol

namespace qv::varco {

// modello: the name the device was given in its settings, as this device knows it.
DeviceItem device_item(const protocol::DeviceEntry& dispositivo, const Uuid& questo,
                       const std::optional<std::string>& modello = std::nullopt);

// The devices that read a conversation, in the order given; the card they stand in.
std::vector<DeviceView> device_views_for_readers(const std::vector<client::ReaderEntry>& voci);
ChiLeggeView chi_legge_view(const client::ReadersCard& scheda);

// Shown name cleaned; a reserved name is the realm's institutional name, never a person's.
InvitePreview invite_preview_view(const protocol::Invite& invito);

// What the client says stands in the way of the permission-only setting.
struct DispositiviIndietro {
  std::uint64_t quanti = 0;
};
struct MigrazioneInCorso {
  std::uint64_t mancano = 0;
  std::optional<std::int64_t> pronto_dal_ms;
};
using OstacoloSoloPermesso = std::variant<DispositiviIndietro, MigrazioneInCorso>;

// A failed check shows the setting alone, unverified; the error itself is not shown.
PermissionOnlySetting permission_only_view(
    bool acceso, const std::expected<std::optional<OstacoloSoloPermesso>, client::ClientError>& controllo);

}  // namespace qv::varco
