#pragma once
// Encrypting one body for one device of one account: in one store transaction the device's
// session is loaded, the payload gets its side data (our access key, profile, proximity key
// when due, own device list or account-chain head, direct-file capability, relay setting), the
// envelope is sealed, the moved session saved, and the copy kept while the device has not
// answered the session yet.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/invio.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

// What a payload carries beside the body, the same for every device of one account within one
// send: read at the send's first seal and given to the others (the proximity key, due per
// device, is not part of it).
struct DatiDiLato {
  protocol::IdentityAddress recipient;
  Key32 access_key{};
  VisibilitaFoto visibilita = VisibilitaFoto::nascosta;
  std::optional<protocol::Profilo> profilo{};
  bool own = false;
  std::optional<std::string> elenco_dei_miei{};
  std::optional<protocol::TestaNelMessaggio> testa_catena{};
  std::uint8_t file_diretti = 0;
  std::optional<protocol::PassaDalServer> passa_dal_server{};
};
// Held by one send across its seals: our identity when the send holds it already, and the side
// data, empty until the first seal.
struct LatoDellInvio {
  std::shared_ptr<const store::Identity> own{};
  std::optional<DatiDiLato> dati{};
};

// None when no session with the device is stored: nothing was sealed and nothing changed.
// `checkpoint`: the transparency log as we last checked it, carried for the peer to compare.
// `lato`: the send's side data, read here when it is empty or for another account.
[[nodiscard]] std::expected<std::optional<protocol::Envelope>, ClientError> seal_for_device(
    Engine& engine, const protocol::IdentityAddress& recipient, const Uuid& device, const protocol::MessageBody& body,
    std::string_view uid, const std::optional<protocol::KtGossip>& checkpoint, const InsiemeAlSigillo& insieme = {},
    LatoDellInvio* lato = nullptr);

// What a send to several devices does beside their seals, in the seals' one transaction.
struct AccantoAiSigilli {
  // First, before any seal: false seals nothing.
  std::function<std::expected<bool, ClientError>(store::Store&)> prima{};
  // Once a device's envelope is sealed and its session saved (`indice`: the device's place in
  // the list); its failure takes back that device's seal alone.
  std::function<std::expected<void, ClientError>(std::size_t indice, store::Store&, const protocol::Envelope&)>
      insieme{};
  // A device's failure after which the devices left are not sealed.
  std::function<bool(std::size_t indice, const ClientError&)> ferma{};
};
struct SigilliDellInvio {
  // `prima` said no.
  bool fermati_prima = false;
  // Each device's seal as `seal_for_device` tells it, in the list's order, up to where they stopped.
  std::vector<std::expected<std::optional<protocol::Envelope>, ClientError>> per_dispositivo;
};

// Seals of another body to another account's devices, made in the same transaction after the
// send's own seals and only when one of those stands, so that both wait for the disk once. Each
// stands or is taken back on its own, and none stops the others.
struct SigilliInsieme {
  protocol::IdentityAddress recipient;
  std::vector<Uuid> devices;
  protocol::MessageBody body;
  std::string uid;
  // As `AccantoAiSigilli::insieme`, for these devices.
  std::function<std::expected<void, ClientError>(std::size_t indice, store::Store&, const protocol::Envelope&)>
      insieme{};
  LatoDellInvio lato{};
  // Each device's seal, in the list's order; empty when the send's own seals all failed.
  std::vector<std::expected<std::optional<protocol::Envelope>, ClientError>> per_dispositivo{};
};

// The envelopes of one body to several devices of one account, sealed in one store transaction
// so that the send waits for the disk once however many devices it has; each device's seal
// stands or is taken back on its own. Once no delivery from any of them, or from `insieme`'s
// devices, is using its session.
[[nodiscard]] boost::asio::awaitable<SigilliDellInvio> encrypt_for_devices(
    Engine& engine, protocol::IdentityAddress recipient, std::vector<Uuid> devices, const protocol::MessageBody& body,
    std::string uid, std::optional<protocol::KtGossip> checkpoint, AccantoAiSigilli accanto, LatoDellInvio* lato,
    SigilliInsieme* insieme = nullptr);

// The session with the device cannot send before the device has answered it.
bool is_no_sending_chain(const ClientError& e);

// The encryption for one device, tried again for up to ten seconds while a delivery from that
// very device is being opened here (or, by its store marker, was just now): that delivery
// usually brings the missing sending chain.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<protocol::Envelope>, ClientError>>
retry_within_ten_seconds(Engine& engine, protocol::IdentityAddress recipient, Uuid device,
                         const protocol::MessageBody& body, std::string uid,
                         std::optional<protocol::KtGossip> checkpoint = std::nullopt, InsiemeAlSigillo insieme = {},
                         LatoDellInvio* lato = nullptr);

// Inside the seal's transaction. A confirmed session drops every copy kept for the device; an
// unconfirmed one keeps the newest, within `kCopieTenute` and `kTestoDelleCopieTenute`.
void keep_unconfirmed_copy(Engine& engine, const Uuid& device, bool unconfirmed, std::string_view uid,
                           const protocol::MessageBody& body);

}  // namespace qv::client
