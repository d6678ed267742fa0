#pragma once
// What the tests of the operations on messages already there share: rows written straight into
// the store as this client would have kept them, and the bodies a peer opened, by kind.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../../../qv-store/tests/righe_di_prova.hpp"
#include "prova_invio.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::client::test {

inline constexpr std::string_view kNonNostro = "quel messaggio non e in cronologia, o non e' nostro";

struct Operazioni : InvioColServizio {
  // A row holding exactly this record; a queued one also waits with no copy out.
  std::int64_t riga(PariDiProva& p, protocol::SealedMessage m, std::string_view state = "inviato",
                    bool outgoing = true) {
    m.peer = protocol::address_to_text(p.indirizzo());
    if (m.uid.empty()) m.uid = Uuid::random().text();
    auto st = engine().store.lock();
    const auto id = store::test::insert_sealed_message(*st, m.peer, m, outgoing, state,
                                                       static_cast<std::int64_t>(orologio->unix_ms()));
    if (state == store::kInCoda) {
      EXPECT_TRUE(store::senza_frame_add(*st, 0, id));
    }
    return id;
  }
  protocol::SealedMessage testo(std::string body, std::string uid = {}) {
    protocol::SealedMessage m;
    m.body = std::move(body);
    m.uid = std::move(uid);
    return m;
  }
  protocol::SealedMessage letto(std::int64_t id) {
    auto row = store::get_message(*engine().store.lock(), id);
    EXPECT_TRUE(row && *row);
    return row && *row ? (*row)->message : protocol::SealedMessage{};
  }
  std::string uid_di(std::int64_t id) { return letto(id).uid; }

  template <class T>
  std::vector<T> corpi_di(PariDiProva& p) {
    raccogli_consegne(p);
    std::vector<T> out;
    for (const auto& m : p.aperti) {
      if (const auto* x = std::get_if<T>(&m.body.value)) out.push_back(*x);
    }
    return out;
  }
  template <class T>
  bool arriva(PariDiProva& p, const T& atteso) {
    return aspetta([&] {
      auto corpi = corpi_di<T>(p);
      return std::find(corpi.begin(), corpi.end(), atteso) != corpi.end();
    });
  }
  std::int64_t in_uscita() { return *store::outbox_count(*engine().store.lock()); }
};

}  // namespace qv::client::test
