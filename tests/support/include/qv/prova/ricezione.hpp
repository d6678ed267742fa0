#pragma once
// A client's side of receiving as the tests and benchmarks build it: its identity and published
// prekeys, a device that writes to it the way the sending side does, and a stand-in processing
// that decrypts, saves the session, records the digest and writes one row for a text (keeping
// every body it opened), failing where asked.

#include <stdexcept>
#include <vector>

#include "qv/client/engine.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/ratchet.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/test/one_to_one_session.hpp"

namespace qv::client::prova {

template <class T>
void must(const T& result) {
  if (!result) throw std::runtime_error("passo di prova non riuscito");
}

struct Dispositivo {
  protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random()};
  Uuid id = Uuid::random();
  protocol::IdentityKeyPair chiavi = [] {
    auto seed = system_random().bytes(32);
    auto dh = system_random().bytes(32);
    return *protocol::identity_keys_from_seeds(seed, dh);
  }();
  protocol::IdentityPublic pubblica() const { return protocol::identity_public_keys(chiavi); }
};

inline constexpr std::uint32_t kFirmata = 11;
inline constexpr std::uint32_t kUnaVolta = 33;
inline constexpr std::uint32_t kKem = 22;

// The identity stored in a client and the bundle its prekeys make.
protocol::PreKeyBundle prepara(Engine& engine, const Dispositivo& io);

// The sending side's session towards one bundle.
struct Scrivente {
  Dispositivo io;
  protocol::OneToOneSession sessione;

  Scrivente(const protocol::PreKeyBundle& verso, std::optional<std::string> nome = std::nullopt, Dispositivo chi = {});

  protocol::Envelope scrivi(const std::string& testo);
};

enum class Guasto : std::uint8_t { Nessuno, Decifrare, DopoLeScritture };

// Steps 1 and 2 of the processing and one row; the failure comes where the test puts it.
class ElaborazioneDiProva final : public ElaborazioneUnoAUno {
 public:
  std::expected<ProcessOutcome, ClientError> process_one_to_one(Engine& engine, store::Store& store,
                                                                const DeliveryContext& c, SideOutputs&) override;

  Guasto guasto = Guasto::Nessuno;
  int chiamate = 0;
  // Every body opened, in order.
  std::vector<protocol::MessageBody> corpi;
};

}  // namespace qv::client::prova
