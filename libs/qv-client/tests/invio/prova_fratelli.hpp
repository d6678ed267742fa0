#pragma once
// The sending tests' client with other devices of its own account at the test service: each
// sibling holds the other end of its session with this client (or of none), so that a test
// opens what reached the sibling, in the service's mailbox or still in our outbox.

#include <algorithm>
#include <string>
#include <vector>

#include "prova_invio.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/messaggi/outbox.hpp"

namespace qv::client::test {

struct Fratello {
  Party party;
  std::optional<protocol::OneToOneSession> sessione;
  bool revocato = false;
  std::size_t letti = 0;
};

struct ConIFratelli : InvioColServizio {
  ConIFratelli() = default;
  explicit ConIFratelli(std::filesystem::path database) : InvioColServizio(std::move(database)) {}

  // Our list at the service names this device, then the siblings in order.
  void pubblica_elenco() {
    std::vector<protocol::DeviceEntry> voci{{io.device, io.public_keys(), "pc", 1000, std::nullopt, 0, 0}};
    for (const auto& f : fratelli) {
      voci.push_back({f.party.device, f.party.public_keys(), "telefono", 1000,
                      f.revocato ? std::optional<std::uint64_t>(2000) : std::nullopt, 0, 0});
    }
    servizio.stato().imponi_elenco(
        protocol::sign_device_list(io.address, ++versione, std::move(voci), 1002, io.identity.signing_seed));
  }

  Party nuovo_fratello() {
    Party party(rng, protocol::RealmId::public_realm());
    party.address = io.address;
    return party;
  }

  // A sibling whose session we opened: we can send on it at once.
  Fratello& fratello(bool revocato = false) {
    auto& f = fratelli.emplace_back(Fratello{nuovo_fratello(), std::nullopt, revocato, 0});
    PublishedPreKeys chiavi(rng, f.party);
    auto coppia = protocol::test::open_session_pair(rng, io, f.party, chiavi, true);
    EXPECT_TRUE(save_live_session(*engine().store.lock(), io.address, f.party.device, coppia.initiator, orologio->unix_ms(), ChiaviKem::cambiate));
    f.sessione = std::move(coppia.responder);
    pubblica_elenco();
    return f;
  }

  // A sibling that opened its session with us and has not written on it yet: ours has no
  // sending chain until its first message is opened here.
  Fratello& fratello_muto() {
    auto& f = fratelli.emplace_back(Fratello{nuovo_fratello(), std::nullopt, false, 0});
    PublishedPreKeys chiavi(rng, io);
    auto coppia = protocol::test::open_session_pair(rng, f.party, io, chiavi, true);
    EXPECT_TRUE(save_live_session(*engine().store.lock(), io.address, f.party.device, coppia.responder, orologio->unix_ms(), ChiaviKem::cambiate));
    f.sessione = std::move(coppia.initiator);
    pubblica_elenco();
    return f;
  }

  // The sibling's first message, opened here as the receiving side would: our chain appears.
  void scrive_per_primo(Fratello& f) {
    auto busta = protocol::seal_envelope(*f.sessione, protocol::MessageBody{protocol::MessageBody::Typing{false}},
                                         "primo", std::nullopt, orologio->unix_ms(), rng);
    ASSERT_TRUE(busta);
    auto st = engine().store.lock();
    auto nostra = load_live_session(*st, io.address, f.party.device);
    ASSERT_TRUE(nostra && *nostra);
    ASSERT_TRUE(protocol::open_envelope(**nostra, rng, *busta, protocol::FULL_CAPABILITY_MASK));
    ASSERT_TRUE(save_live_session(*st, io.address, f.party.device, **nostra, orologio->unix_ms(), ChiaviKem::cambiate));
  }

  protocol::OpenedMessage apri(Fratello& f, const protocol::Envelope& busta) {
    auto aperto = protocol::open_envelope(*f.sessione, rng, busta, protocol::FULL_CAPABILITY_MASK);
    EXPECT_TRUE(aperto) << (aperto ? "" : aperto.error().debug());
    if (!aperto) return {};
    return std::get<protocol::OpenedMessage>(std::move(*aperto));
  }

  // The `send` frames of the outbox addressed to the sibling, oldest first.
  std::vector<protocol::ClientFrame::Send> in_uscita_per(const Fratello& f) {
    std::vector<protocol::ClientFrame::Send> out;
    const auto entries = *store::outbox_list(*engine().store.lock());
    for (const auto& e : entries) {
      auto uscita = protocol::parse_uscita(e.payload);
      EXPECT_TRUE(uscita);
      const auto* socket = uscita ? std::get_if<protocol::Uscita::Socket>(&uscita->value) : nullptr;
      const auto* send = socket ? std::get_if<protocol::ClientFrame::Send>(&socket->frame.value) : nullptr;
      if (send && send->to_device == f.party.device) out.push_back(*send);
    }
    return out;
  }

  // What the sibling opens of the frames waiting for it in our outbox, oldest first.
  std::vector<protocol::OpenedMessage> apri_in_uscita(Fratello& f) {
    std::vector<protocol::OpenedMessage> out;
    const auto frames = in_uscita_per(f);
    for (std::size_t i = f.letti; i < frames.size(); ++i) out.push_back(apri(f, frames[i].envelope));
    f.letti = frames.size();
    return out;
  }

  std::deque<Fratello> fratelli;
  std::uint64_t versione = 1;
};

}  // namespace qv::client::test
