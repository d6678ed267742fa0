/*
 * Joins a client to a test service running in the same program. The client is built first, from a
 * configuration and a test clock, and its network part is then replaced with one aimed at the
 * service's address over HTTPS. Certificates cross over as PEM text and are turned into DER for
 * the client's trust settings. An account chain can also be armed and rotated here, dated by the
 * service's own clock.
 */
#include "prova_chiavi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

std::vector<Bytes> der_dei_pem(const std::string& pem) {
  std::vector<Bytes> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // The loop ends at the first read that yields no certificate, so text without one gives an empty
  // vector.
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char* buf = nullptr;
    // With a null buf, i2d_X509 allocates the output itself, hence the OPENSSL_free once the bytes
    // are copied.
    const int len = i2d_X509(x, &buf);
    out.emplace_back(buf, buf + len);
    OPENSSL_free(buf);
    X509_free(x);
  }
  BIO_free(bio);
  return out;
}

// The initialiser calls two member functions that read orologio and servizio, so both must stay
// declared before client.
ClientColServizio::ClientColServizio(std::optional<std::filesystem::path> database, bool con_auditori)
    : client(apri(configurazione(database, con_auditori), servizi())) {
  collega(servizio.indirizzo());
}

ClientColServizio::~ClientColServizio() = default;

void ClientColServizio::collega(const std::string& indirizzo) {
  auto o = esecuzione::orologio_di_sistema();
  trasporto::ImpostazioniDelClient imp{
      trasporto::NameRotation{{}, {}, {indirizzo}, indirizzo, {}, false},
      protocol::registry_from_list(protocol::ElencoDeiNomi{}),
      {},
      std::nullopt,
      false,
      o,
      [o, pem = servizio.ca_pem()](const trasporto::Fiducia&) {
        return trasporto::new_https_client(trasporto::Fiducia{{}, {}, der_dei_pem(pem)}, o);
      },
  };
  test_engine(client).net = std::move(*trasporto::NetClient::create(std::move(imp)));
}

ClientConfig ClientColServizio::configurazione(std::optional<std::filesystem::path> database, bool con_auditori) {
  auto config = config_di_prova(std::move(database));
  if (con_auditori) config.auditor_keys = servizio.stato().chiavi_auditori();
  return config;
}

ClientServices ClientColServizio::servizi() {
  ClientServices s;
  s.orologio = orologio;
  return s;
}

CatenaDiProva catena_ruotata(ClientColServizio& t, const servizio::prova::AccountDiProva& a) {
  a.registra(t.servizio.stato());
  CatenaDiProva catena(a.indirizzo, {a.dispositivi.front().firma, a.dispositivi.front().identita});
  const std::uint64_t ora = t.servizio.stato().ora_ms();
  // Two seconds and one second before the service's time: both acts lie in the past, the arming
  // first.
  catena.arma(ora - 2000);
  catena.ruota(ora - 1000);
  EXPECT_TRUE(t.servizio.stato().prolunga_catena(a.indirizzo, catena.atti));
  return catena;
}

}  // namespace qv::client::test
