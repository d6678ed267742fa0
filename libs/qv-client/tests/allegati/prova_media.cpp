/*
 * Shared helpers for media tests: they make random files, upload them through a client, wait for
 * the other party to receive messages, and dig out the attachment or row a test wants to inspect.
 * Failures are recorded as non-fatal expectations and mostly followed by a default value, so the
 * calling test carries on.
 */
#include "prova_media.hpp"

#include <atomic>
#include <chrono>
#include <fstream>

#include "qv/client/facciata/eventi.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/store/allegati/caricamenti.hpp"

namespace qv::client::test {

using B = protocol::MessageBody;

Bytes leggi(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void scrivi_file(const std::filesystem::path& p, ByteView b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Destinatario::Destinatario(const servizio::Servizio& s, const protocol::test::Party& party)
    : ContestoDiProva(s, party.address, SecretKey32(party.identity.signing_seed.view())) {}

std::filesystem::path MediaColServizio::file(const std::string& nome, std::size_t quanti) {
  // The bytes stay in originale for later comparison; the next call overwrites them.
  originale.resize(quanti);
  rng.fill(originale);
  const auto p = dati.path / nome;
  scrivi_file(p, originale);
  return p;
}

AllegatoCaricato MediaColServizio::carica(const std::filesystem::path& p, const std::string& per) {
  auto up = corri(upload_chosen_file(condiviso(), FileScelto{p, "application/pdf", per, false, false}));
  EXPECT_TRUE(up) << (up ? "" : error_text(up.error()));
  return up.value_or(AllegatoCaricato{});
}

protocol::OpenedMessage MediaColServizio::arrivato(PariDiProva& p, std::size_t quanti) {
  EXPECT_TRUE(aspetta([&] {
    raccogli_consegne(p);
    // Counts every message opened so far, not just new ones, so quanti is a running total.
    return p.aperti.size() >= quanti;
  }));
  return p.aperti.empty() ? protocol::OpenedMessage{} : p.aperti.back();
}

std::int64_t MediaColServizio::ultima_riga(const PariDiProva& p) {
  auto righe = store::conversation_page(*engine().store.lock(), p.indirizzo(), std::nullopt, 10, false);
  EXPECT_TRUE(righe && !righe->empty());
  // Row 0 stands for an unreadable or empty page.
  return righe && !righe->empty() ? righe->back().id : 0;
}

const protocol::AttachmentRef& allegato_di(const protocol::MessageBody& body) {
  const B* b = &body;
  // Unwraps a single level of forwarding. The result refers into body, which must outlive it, and
  // std::get throws when the content is not an attachment.
  if (const auto* w = std::get_if<B::Inoltrato>(&b->value)) b = &*w->inner;
  return std::get<B::Attachment>(b->value).attachment;
}

void upload_until_killed(Client& client) {
  const auto caricando = [&] {
    auto elenco = store::caricamenti_list(*test_engine(client).store.lock());
    // A list that cannot be read counts as finished, which ends the loop.
    return elenco && !elenco->empty();
  };
  const std::atomic<bool> fermo{false};
  // At most 600 waits of up to 100 ms, about a minute, then it returns even if uploads remain.
  for (int i = 0; i < 600 && caricando(); ++i) {
    wait_for_events(client, std::chrono::milliseconds(100), fermo);
    (void)drain_events(client);
  }
}

}  // namespace qv::client::test
