#pragma once
// The work a received one-to-one message leaves for after its delivery has committed: a request
// to the service, a send, a download or a group change, none of which may run inside the store
// transaction that wrote the message. The processing names one of these; the dispatch does it.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"

namespace qv::client {

struct FollowUpAction {
  // A peer asks again for our profile photo of this version.
  struct FotoDaRinnovare {
    std::uint64_t versione = 0;
    bool operator==(const FotoDaRinnovare&) const = default;
  };
  // A direct-file signal from a peer device, for the direct-file service.
  struct FileDiretto {
    protocol::FileDiretto segnale;
    Uuid sender_device;
    bool operator==(const FileDiretto&) const = default;
  };
  // A stored contact asks to join one of our groups through a link.
  struct RichiestaGruppo {
    std::string group_id;
    std::string gettone;
    // The requester's username as our contact record holds it.
    std::string name;
    bool operator==(const RichiestaGruppo&) const = default;
  };
  // A history archive from one of our own devices.
  struct Cronologia {
    protocol::AttachmentRef allegato;
    SecretBytes chiave;
    bool operator==(const Cronologia&) const = default;
  };
  // A device collected a blob that we uploaded.
  struct Ritirato {
    std::string blob;
    Uuid sender_device;
    bool operator==(const Ritirato&) const = default;
  };
  // A re-entry request, still as its JSON text.
  struct RichiestaRientro {
    std::string richiesta;
    bool operator==(const RichiestaRientro&) const = default;
  };
  // A peer device could not open our messages: resend what was kept for it.
  struct NonSiApre {
    Uuid sender_device;
    bool operator==(const NonSiApre&) const = default;
  };
  // One of our own devices described itself.
  struct QuestoDispositivo {
    Uuid sender_device;
    // Answer with our own description.
    bool rispondi = false;
    // Start announcing this device's stories capability.
    bool annuncia_storie = false;
    bool operator==(const QuestoDispositivo&) const = default;
  };
  // One of our own devices wrote to, or received from, this address.
  struct ContattoDaSync {
    protocol::IdentityAddress address;
    std::string nome;
    bool accettato = false;
    bool operator==(const ContattoDaSync&) const = default;
  };
  // A conversation-state copy from one of our own devices removed rows with these attachments.
  struct AllegatiRimossi {
    std::vector<std::string> allegati;
    bool operator==(const AllegatiRimossi&) const = default;
  };

  std::variant<FotoDaRinnovare, FileDiretto, RichiestaGruppo, Cronologia, Ritirato, RichiestaRientro, NonSiApre,
               QuestoDispositivo, ContattoDaSync, AllegatiRimossi>
      value;

  bool operator==(const FollowUpAction&) const = default;
};

}  // namespace qv::client
