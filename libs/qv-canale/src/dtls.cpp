/*
 * Makes self-signed certificates and runs a DTLS session that never touches a socket. The caller
 * feeds datagrams to receive() and passes the time to start() and handle_timeout(); OpenSSL reads
 * from a memory BIO and writes through a custom BIO that appends to uscita_, which the caller
 * empties with take_datagrams(). create() must come first and start() next, as only start() makes
 * a client send its first flight unprompted. A non-empty motivo_ means failure and is final: the
 * session then takes and sends nothing more.
 */
#include "dtls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "qv/canale/impronta.hpp"
#include "qv/canale/record_dtls.hpp"
#include "qv/crypto/random.hpp"

namespace qv::canale {

namespace {

constexpr long kMtuDtls = 1200;
constexpr std::size_t kLetturaDtls = 65536;

// Adds the oldest queued OpenSSL error to the text, then empties the queue, since SSL_get_error
// also looks at that queue and a leftover entry would make a later harmless result look fatal.
std::string openssl_text(std::string_view what) {
  std::string out(what);
  if (auto code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    out += ": ";
    out += buffer;
  }
  ERR_clear_error();
  return out;
}

// The write side: each write OpenSSL makes is one record, sent as one datagram.
int datagram_write(BIO* bio, const char* data, int length) {
  auto* out = static_cast<std::vector<Bytes>*>(BIO_get_data(bio));
  auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  out->emplace_back(bytes, bytes + length);
  return length;
}

long datagram_ctrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    // OpenSSL flushes at the end of a flight and takes anything but a positive result as a stalled
    // write, so the flush must succeed though nothing is buffered here.
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU: return kMtuDtls;
    default: return 0;
  }
}

int datagram_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* datagram_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qv-canale-datagrammi");
    BIO_meth_set_write(m, datagram_write);
    BIO_meth_set_ctrl(m, datagram_ctrl);
    BIO_meth_set_create(m, datagram_create);
    return m;
  }();
  return method;
}

// The slot in which create() leaves the Stato pointer for the verify callback, which receives no
// context of ours as an argument.
int session_index() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

struct Certificato::Dati {
  EVP_PKEY* chiave = nullptr;
  X509* x509 = nullptr;
};

Certificato::~Certificato() {
  if (dati_) {
    X509_free(dati_->x509);
    EVP_PKEY_free(dati_->chiave);
  }
}

namespace {

std::string fingerprint_of(X509* x509) {
  unsigned char* der = nullptr;
  int length = i2d_X509(x509, &der);
  if (length <= 0) return {};
  auto out = fingerprint_of_der(ByteView(der, static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::expected<std::shared_ptr<Certificato>, std::string> Certificato::generate() {
  std::shared_ptr<Certificato> out(new Certificato());
  out->dati_ = std::make_unique<Dati>();
  auto& d = *out->dati_;
  d.chiave = EVP_EC_gen("P-256");
  d.x509 = X509_new();
  if (!d.chiave || !d.x509) return std::unexpected(openssl_text("certificato DTLS non creato"));
  auto serial = system_random().array<8>();
  std::uint64_t number = 0;
  for (auto b : serial) number = (number << 8) | b;
  X509_set_version(d.x509, 2);
  // The eight random bytes are joined big-endian and the shift clears the top bit: all bits set
  // becomes 0x7FFFFFFFFFFFFFFF, which still fits the eight octets of a positive DER integer.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(d.x509), number >> 1);
  // Validity is not what peers check (the fingerprint is); a day back allows clock skew.
  X509_gmtime_adj(X509_getm_notBefore(d.x509), -86400);
  X509_gmtime_adj(X509_getm_notAfter(d.x509), 30L * 86400);
  X509_set_pubkey(d.x509, d.chiave);
  X509_NAME* name = X509_get_subject_name(d.x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("morvane"), -1, -1, 0);
  X509_set_issuer_name(d.x509, name);
  // Signing covers the fields set above, so it comes after them, and the fingerprint comes after
  // signing because it hashes the whole certificate, signature included.
  if (X509_sign(d.x509, d.chiave, EVP_sha256()) <= 0)
    return std::unexpected(openssl_text("certificato DTLS non firmato"));
  out->impronta_ = fingerprint_of(d.x509);
  return out;
}

std::expected<SecretString, std::string> Certificato::pem() const {
  // Secure memory, wiped as it is freed, for the key's text.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_secmem()), BIO_free);
  // The certificate goes first because fingerprint_of_pem() looks only at the first block. The key
  // follows unencrypted, as no cipher is given.
  if (!bio || PEM_write_bio_X509(bio.get(), dati_->x509) != 1 ||
      PEM_write_bio_PrivateKey(bio.get(), dati_->chiave, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(openssl_text("certificato DTLS non scritto in PEM"));
  }
  char* testo = nullptr;
  const long lunghezza = BIO_get_mem_data(bio.get(), &testo);
  if (lunghezza <= 0) return std::unexpected(std::string("certificato DTLS non scritto in PEM"));
  return SecretString(testo, static_cast<std::size_t>(lunghezza));
}

// Held through a pointer so that its address stays fixed, since the SSL object keeps that address
// in its ex data. SSL_free also releases both BIOs.
struct SessioneDtls::Stato {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* ingresso = nullptr;  // owned by ssl
  std::string impronta_attesa;
  bool impronta_sbagliata = false;
  bool client = false;

  ~Stato() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
};

SessioneDtls::SessioneDtls() : stato_(std::make_unique<Stato>()), lettura_(kLetturaDtls) {}
SessioneDtls::~SessioneDtls() = default;

std::expected<std::unique_ptr<SessioneDtls>, std::string> SessioneDtls::create(
    std::shared_ptr<Certificato> certificato, bool client, std::string impronta_attesa) {
  std::unique_ptr<SessioneDtls> out(new SessioneDtls());
  out->certificato_ = std::move(certificato);
  auto& s = *out->stato_;
  s.client = client;
  s.impronta_attesa = std::move(impronta_attesa);
  s.ctx = SSL_CTX_new(DTLS_method());
  if (!s.ctx) return std::unexpected(openssl_text("contesto DTLS non creato"));
  SSL_CTX_set_min_proto_version(s.ctx, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(s.ctx, DTLS1_2_VERSION);
  SSL_CTX_set_options(s.ctx, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET);
  SSL_CTX_set_cipher_list(s.ctx,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                          "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305");
  SSL_CTX_set1_groups_list(s.ctx, "X25519:P-256:P-384");
  // Asking for the peer's certificate matters most as server, which otherwise requests none. A
  // callback result of 1 overrides OpenSSL's own verdict, so a self-signed leaf passes when its
  // fingerprint matches.
  SSL_CTX_set_verify(s.ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     [](int, X509_STORE_CTX* store) -> int {
                       // Self-signed certificates: only the leaf's fingerprint counts.
                       if (X509_STORE_CTX_get_error_depth(store) > 0) return 1;
                       auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(
                           store, SSL_get_ex_data_X509_STORE_CTX_idx()));
                       auto* stato = static_cast<Stato*>(SSL_get_ex_data(ssl, session_index()));
                       X509* cert = X509_STORE_CTX_get_current_cert(store);
                       if (cert && same_fingerprint(fingerprint_of(cert), stato->impronta_attesa))
                         return 1;
                       stato->impronta_sbagliata = true;
                       return 0;
                     });
  const auto& d = out->certificato_->dati();
  if (SSL_CTX_use_certificate(s.ctx, d.x509) != 1 || SSL_CTX_use_PrivateKey(s.ctx, d.chiave) != 1)
    return std::unexpected(openssl_text("certificato DTLS non usato"));
  s.ssl = SSL_new(s.ctx);
  if (!s.ssl) return std::unexpected(openssl_text("sessione DTLS non creata"));
  SSL_set_ex_data(s.ssl, session_index(), &s);
  s.ingresso = BIO_new(BIO_s_mem());
  // An empty input must read as "try again later" rather than as the end of the stream, so that a
  // handshake waiting for a datagram reports WANT_READ.
  BIO_set_mem_eof_return(s.ingresso, -1);
  BIO* uscita = BIO_new(datagram_method());
  // The BIO keeps the address of uscita_, which stays put because the session lives on the heap
  // and cannot be copied, and take_datagrams() swaps out only the contents.
  BIO_set_data(uscita, &out->uscita_);
  SSL_set_bio(s.ssl, s.ingresso, uscita);
  DTLS_set_link_mtu(s.ssl, kMtuDtls);
  if (client) {
    SSL_set_connect_state(s.ssl);
  } else {
    SSL_set_accept_state(s.ssl);
  }
  return out;
}

void SessioneDtls::start(Istante now) {
  ultimo_ = now;
  if (stato_->client) advance_handshake(now);
}

void SessioneDtls::advance_handshake(Istante now) {
  if (connessa_ || failed()) return;
  int r = SSL_do_handshake(stato_->ssl);
  if (r == 1) {
    connessa_ = true;
    return;
  }
  int error = SSL_get_error(stato_->ssl, r);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    (void)now;
    return;
  }
  motivo_ = stato_->impronta_sbagliata
                ? "il certificato del pari non ha l'impronta della sua descrizione"
                : openssl_text("handshake DTLS non riuscito");
}

void SessioneDtls::receive(ByteView datagram, Istante now, std::vector<Bytes>& applicazione) {
  ultimo_ = now;
  if (failed() || chiusa_dal_pari_) return;
  const SSL_CIPHER* cifrario = SSL_get_current_cipher(stato_->ssl);
  if (!admissible(datagram, cifrario ? SSL_CIPHER_get_protocol_id(cifrario) : SuiteDtls{0})) return;
  BIO_write(stato_->ingresso, datagram.data(), static_cast<int>(datagram.size()));
  // The datagram that completes the handshake may also carry application data, so a session
  // connected here goes straight on to the read loop.
  advance_handshake(now);
  if (!connessa_) {
    // Whatever the handshake did not take is stale.
    (void)BIO_reset(stato_->ingresso);
    return;
  }
  for (;;) {
    int n = SSL_read(stato_->ssl, lettura_.data(), static_cast<int>(lettura_.size()));
    // A read returns the data of one record at most, so a datagram with two data records yields
    // two entries.
    if (n > 0) {
      applicazione.emplace_back(lettura_.begin(), lettura_.begin() + n);
      continue;
    }
    int error = SSL_get_error(stato_->ssl, n);
    if (error == SSL_ERROR_ZERO_RETURN) chiusa_dal_pari_ = true;
    else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
      motivo_ = openssl_text("DTLS interrotto");
    ERR_clear_error();
    break;
  }
  (void)BIO_reset(stato_->ingresso);
}

std::expected<void, std::string> SessioneDtls::send(ByteView dati) {
  if (!connessa_ || failed()) return std::unexpected("DTLS non connesso");
  int n = SSL_write(stato_->ssl, dati.data(), static_cast<int>(dati.size()));
  if (n <= 0) return std::unexpected(openssl_text("DTLS non scrive"));
  return {};
}

std::optional<Istante> SessioneDtls::next_timeout() const {
  if (connessa_ || failed()) return std::nullopt;
  timeval left{};
  if (DTLSv1_get_timeout(stato_->ssl, &left) != 1) return std::nullopt;
  // OpenSSL gives the time left, not a deadline, so it is added to the last time the caller passed
  // in: 5000 ms with 0.75 s left gives 5750.
  return ultimo_ + Istante(left.tv_sec * 1000 + left.tv_usec / 1000);
}

void SessioneDtls::handle_timeout(Istante now) {
  ultimo_ = now;
  if (connessa_ || failed()) return;
  // Resends the last flight into uscita_ if OpenSSL's own timer has run out; a result of 0 means
  // it has not, so an early call does no harm.
  if (DTLSv1_handle_timeout(stato_->ssl) < 0)
    motivo_ = openssl_text("handshake DTLS scaduto");
  ERR_clear_error();
}

void SessioneDtls::close() {
  // The close_notify lands in uscita_, so the datagrams must be taken once more after this.
  if (connessa_ && !failed() && !chiusa_dal_pari_) SSL_shutdown(stato_->ssl);
  ERR_clear_error();
}

}  // namespace qv::canale
