#pragma once
// What the attachment sending and forwarding tests share: this client at the test service with
// its media in a temporary folder, and the device at the other end that saves what it got.
// The fixture's work compiles once (prova_media.cpp).

#include <filesystem>
#include <string>

#include "../invio/prova_invio.hpp"
#include "qv/client/invio.hpp"
#include "servizio_allegati.hpp"

namespace qv::client::test {

Bytes leggi(const std::filesystem::path& p);
void scrivi_file(const std::filesystem::path& p, ByteView b);

// The other end: a device that reads what it received from the service.
struct Destinatario : ContestoDiProva {
  Destinatario(const servizio::Servizio& s, const protocol::test::Party& party);
};

struct ConCartella {
  TemporaryFolder dati;
};

struct MediaColServizio : ConCartella, InvioColServizio {
  MediaColServizio() : InvioColServizio(dati.path / "m.db") {}

  // A file of a few chunks, its last one short.
  std::filesystem::path file(const std::string& nome, std::size_t quanti = 2 * 1024 * 1024 + 12345);

  AllegatoCaricato carica(const std::filesystem::path& p, const std::string& per);

  // The message the peer's device opened last, once it is there.
  protocol::OpenedMessage arrivato(PariDiProva& p, std::size_t quanti);

  std::int64_t ultima_riga(const PariDiProva& p);

  Bytes originale;
};

// The attachment of a body, inside the forwarded wrapper or not.
const protocol::AttachmentRef& allegato_di(const protocol::MessageBody& body);

// In a child the parent kills mid-upload: the upload goes on behind the send's answer while its
// record stands, so the child turns the client's events until then (one that ends before the
// kill fails the parent).
void upload_until_killed(Client& client);

}  // namespace qv::client::test
