#pragma once
// A client with its own identity and contacts, on which the tests apply what a received message
// carries the way the processing does: with the store held, one call at a time.

#include <gtest/gtest.h>

#include <string>

#include "../contatti/contatti_di_prova.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client::test {

struct CopieTest : ContattiTest {
  // The event of a step that must succeed.
  static std::optional<ClientEvent> evento(const std::expected<std::optional<ClientEvent>, ClientError>& esito) {
    EXPECT_TRUE(esito) << (esito ? "" : error_text(esito.error()));
    return esito ? *esito : std::nullopt;
  }

  // Runs `f` on the store held, as the processing holds it.
  template <class F>
  auto col_magazzino(F&& f) {
    auto store = engine().store.lock();
    return f(*store);
  }

  std::int64_t riga(const protocol::Contact& c, std::string body, bool outgoing, std::string uid,
                    std::optional<protocol::AttachmentRef> allegato = std::nullopt,
                    std::optional<protocol::AnteprimaLink> anteprima = std::nullopt) {
    store::NewMessage m;
    m.peer = c.address;
    m.outgoing = outgoing;
    m.at_ms = orologio->ms;
    m.state = outgoing ? "inviato" : "ricevuto";
    m.body = std::move(body);
    m.uid = std::move(uid);
    m.attachment = std::move(allegato);
    m.anteprima = std::move(anteprima);
    auto id = col_magazzino([&](store::Store& s) { return store::store_message(s, m, {}, orologio->ms); });
    EXPECT_TRUE(id && *id > 0);
    return id.value_or(0);
  }

  std::optional<store::StoredMessage> letta(std::int64_t id) {
    auto row = col_magazzino([&](store::Store& s) { return store::get_message(s, id); });
    return row ? *row : std::nullopt;
  }

  std::size_t righe(const protocol::Contact& c) {
    auto rows = col_magazzino([&](store::Store& s) { return store::list_messages_page(s, c.address, 1000); });
    return rows ? rows->size() : 0;
  }

  static protocol::AttachmentRef allegato(std::string id, std::uint64_t size = 10) {
    protocol::AttachmentRef ref;
    ref.id = std::move(id);
    ref.key = std::string(64, 'a');
    ref.size = size;
    ref.mime = "image/jpeg";
    return ref;
  }
};

}  // namespace qv::client::test
