/*
 * Carries the engine's direct streams over loopback TCP and keeps this device announced in the
 * shared folder. One thread runs the io_context, and the streams, the devices heard and the
 * announcement's state are touched there while it runs, so they need no lock. Engine events are
 * posted to that thread; bytes read from a socket are fed to the engine, and the chunks it gives
 * back are queued and written in order. A timer drives announcing and hearing. Closing cuts the
 * listener off before it stops and joins the thread.
 */
#include "qv/vicini/vettore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "qv/client/diretto/vettore.hpp"
#include "qv/client/facciata/vettore.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/vicini/annuncio.hpp"

namespace qv::vicini {

namespace asio = boost::asio;
using asio::ip::tcp;
namespace fs = std::filesystem;

namespace {

// In milliseconds. The clock divided by it numbers the period: 539,999 gives 2 and 540,000 gives
// 3.
constexpr std::uint64_t kPeriodo = 180'000;
constexpr auto kAscolto = std::chrono::milliseconds(500);

std::string name_of(const protocol::IdentityAddress& indirizzo, const Uuid& dispositivo) {
  return protocol::address_to_text(indirizzo) + "#" + dispositivo.text();
}

std::expected<void, std::string> private_folder(const fs::path& cartella) {
  std::error_code e;
  if (!fs::exists(cartella, e)) {
    fs::create_directories(cartella, e);
    if (e) return std::unexpected("cartella dei vicini non creata: " + e.message());
    // An error here is not reported, since the mode check below refuses a folder left open to
    // others: 0755 & 077 leaves 055, while 0700 & 077 leaves 0.
    fs::permissions(cartella, fs::perms::owner_all, fs::perm_options::replace, e);
  }
  struct stat st{};
  if (::stat(cartella.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected("cartella dei vicini assente");
  if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return std::unexpected("cartella dei vicini non privata");
  return {};
}

}  // namespace

// One TCP connection. The handlers of its reads and writes share ownership, so the socket, the
// buffer and the chunk being sent outlive its removal from `flussi`.
struct Flusso {
  explicit Flusso(asio::io_context& io) : presa(io) {}
  tcp::socket presa;
  std::deque<Bytes> da_scrivere;
  bool scrivendo = false;
  bool da_chiudere = false;
  std::array<std::uint8_t, 16'384> buffer{};
};

// What the engine's listener reaches: the carrier while it lives, nothing once it is going.
struct Porta {
  std::mutex m;
  Vettore::Interno* interno = nullptr;
};

struct Vettore::Interno {
  Interno(std::shared_ptr<client::Engine> e, ImpostazioniVicini i)
      : engine(e), impostazioni(std::move(i)), accettore(io), timer(io), davanti(impostazioni.in_primo_piano) {}

  // Weak, so the carrier does not keep the engine alive; each use locks it and gives up when the
  // engine is gone.
  std::weak_ptr<client::Engine> engine;
  ImpostazioniVicini impostazioni;
  asio::io_context io;
  tcp::acceptor accettore;
  asio::steady_timer timer;
  std::uint16_t porta_tcp = 0;
  std::map<std::uint64_t, std::shared_ptr<Flusso>> flussi;
  std::map<std::string, client::VicinoSentito> sentiti;
  std::optional<fs::path> mio_file;
  std::uint64_t ultimo_periodo = 0;
  bool annunciato = false;
  std::shared_ptr<Porta> porta;
  std::thread filo;
  // What the engine was last told, changed only under `stato_m`, which is taken before the
  // engine's locks.
  std::mutex stato_m;
  bool davanti;
  bool chiuso = false;

  std::shared_ptr<client::Engine> motore() const { return engine.lock(); }

  // Under `stato_m`.
  void tell_engine(client::Engine& m) {
    if (chiuso) return;
    client::set_carrier_state(m, {true, davanti, true, reinterpret_cast<std::uintptr_t>(this)});
  }

  // One accept waits at a time, and its handler starts the next. The peer is not known yet, so the
  // engine opens the stream with no device.
  void accept() {
    auto flusso = std::make_shared<Flusso>(io);
    accettore.async_accept(flusso->presa, [this, flusso](boost::system::error_code e) {
      if (e) return;
      if (auto m = motore()) start(*m, flusso, client::open_direct_stream(*m, std::nullopt));
      accept();
    });
  }

  void start(client::Engine& m, const std::shared_ptr<Flusso>& flusso, std::uint64_t conn) {
    flussi[conn] = flusso;
    write_pending(m, conn);
    read(conn);
  }

  void read(std::uint64_t conn) {
    auto found = flussi.find(conn);
    if (found == flussi.end()) return;
    auto flusso = found->second;
    flusso->presa.async_read_some(asio::buffer(flusso->buffer), [this, conn, flusso](boost::system::error_code e, std::size_t n) {
      auto m = motore();
      if (e || !m) {
        if (m) client::direct_stream_gone(*m, conn);
        drop(conn);
        return;
      }
      // False ends the reading, but what the engine has queued still goes out through
      // write_pending.
      const bool vivo = client::feed_direct_stream(*m, conn, ByteView(flusso->buffer.data(), n));
      write_pending(*m, conn);
      if (vivo) read(conn);
    });
  }

  void write_pending(client::Engine& m, std::uint64_t conn) {
    auto found = flussi.find(conn);
    if (found == flussi.end()) return;
    for (auto& chunk : client::take_direct_chunks(m, conn)) found->second->da_scrivere.push_back(std::move(chunk));
    if (client::direct_stream_closed(m, conn)) found->second->da_chiudere = true;
    pump(conn);
  }

  // Runs one async_write per stream at a time, since two at once could mix their bytes. With
  // chunks A and B queued, A is written and popped, then B, and only the empty queue lets
  // `da_chiudere` drop the stream.
  void pump(std::uint64_t conn) {
    auto found = flussi.find(conn);
    if (found == flussi.end()) return;
    auto flusso = found->second;
    if (flusso->scrivendo) return;
    if (flusso->da_scrivere.empty()) {
      if (flusso->da_chiudere) drop(conn);
      return;
    }
    flusso->scrivendo = true;
    // The buffer points into the front chunk. Adding to the back of a deque leaves its elements in
    // place, so more may be queued meanwhile, but the front must stay until the handler pops it.
    asio::async_write(flusso->presa, asio::buffer(flusso->da_scrivere.front()),
                      [this, conn, flusso](boost::system::error_code e, std::size_t) {
                        flusso->scrivendo = false;
                        if (e) {
                          if (auto m = motore()) client::direct_stream_gone(*m, conn);
                          drop(conn);
                          return;
                        }
                        flusso->da_scrivere.pop_front();
                        pump(conn);
                      });
  }

  // May be called more than once for a stream: closing the socket cancels its waiting operations,
  // whose handlers come here again and find nothing.
  void drop(std::uint64_t conn) {
    auto found = flussi.find(conn);
    if (found == flussi.end()) return;
    boost::system::error_code ignored;
    found->second->presa.shutdown(tcp::socket::shutdown_both, ignored);
    found->second->presa.close(ignored);
    flussi.erase(found);
  }

  void connect(const client::eventi::DirettoCollega& collega) {
    auto m = motore();
    // A device not yet heard in the folder cannot be connected to, because the engine's stream is
    // opened with the entry that hear stored.
    const auto sentito = sentiti.find(collega.vicino);
    if (!m || sentito == sentiti.end() || collega.estremi.empty()) return;
    boost::system::error_code e;
    const auto host = asio::ip::make_address(collega.estremi.front(), e);
    // Only this machine's own streams are carried.
    if (e || !host.is_loopback()) return;
    const std::uint64_t conn = client::open_direct_stream(*m, sentito->second);
    auto flusso = std::make_shared<Flusso>(io);
    flussi[conn] = flusso;
    flusso->presa.async_connect(tcp::endpoint(host, collega.porta), [this, conn, flusso](boost::system::error_code e2) {
      auto m2 = motore();
      if (e2 || !m2) {
        if (m2) client::direct_stream_gone(*m2, conn);
        drop(conn);
        return;
      }
      write_pending(*m2, conn);
      read(conn);
    });
  }

  void announce(client::Engine& m) {
    const auto chiavi = client::announcement_keys(m);
    if (!chiavi) return;
    const std::uint64_t periodo = client::carrier_now_ms(m) / kPeriodo;
    const Annuncio annuncio{protocol::address_to_text(chiavi->indirizzo), chiavi->dispositivo, porta_tcp, periodo};
    const Bytes sigillato = seal_announcement(annuncio, chiavi->mia, system_random());
    const std::string nome = name_of(chiavi->indirizzo, chiavi->dispositivo);
    // The name depends on the address and the device alone, so each period replaces the same file.
    // The first 16 bytes of the digest give 32 hex digits.
    const Digest32 h = crypto::sha256(as_bytes(nome));
    const fs::path file = impostazioni.cartella / (to_hex(ByteView(h).first(16)) + std::string(kSuffissoDellAnnuncio));
    // Written beside and then renamed over the real file, so a reader finds the old announcement
    // or the new one, not half of one. The ".nuovo" ending makes hear_folder pass over it.
    const fs::path accanto = file.string() + ".nuovo";
    {
      std::ofstream out(accanto, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(sigillato.data()), static_cast<std::streamsize>(sigillato.size()));
      out.flush();
      if (!out) return;
    }
    std::error_code e;
    fs::rename(accanto, file, e);
    if (e) return;
    mio_file = file;
    ultimo_periodo = periodo;
    annunciato = true;
  }

  void hear(client::Engine& m) {
    const auto chiavi = client::announcement_keys(m);
    if (!chiavi) return;
    const auto cartella = store::CartellaSenzaLink::open(impostazioni.cartella);
    if (!cartella) return;
    const std::string proprio = mio_file ? mio_file->filename().string() : std::string();
    for (auto& [indirizzo, annuncio] : hear_folder(*cartella, proprio, *chiavi, client::carrier_now_ms(m) / kPeriodo)) {
      const std::string nome = name_of(indirizzo, annuncio.dispositivo);
      client::VicinoSentito vicino{nome, {"127.0.0.1"}, annuncio.porta, indirizzo, annuncio.dispositivo, annuncio.periodo,
                                   client::carrier_now_ms(m)};
      // Entries stay in `sentiti`, so a device heard again is refreshed and noted to the engine,
      // but `sentito` is told of it once.
      const bool nuovo = !sentiti.contains(nome);
      sentiti[nome] = vicino;
      client::note_nearby_device(m, std::move(vicino));
      if (nuovo && impostazioni.sentito) impostazioni.sentito(nome);
    }
  }

  void tick() {
    if (auto m = motore()) {
      const std::uint64_t periodo = client::carrier_now_ms(*m) / kPeriodo;
      if (!annunciato || periodo != ultimo_periodo) announce(*m);
      hear(*m);
    }
    // Armed after the work is done, so the half second counts from its end and ticks do not
    // overlap.
    timer.expires_after(kAscolto);
    timer.async_wait([this](boost::system::error_code e) {
      if (!e) tick();
    });
  }

  // Runs on the carrier's thread, and so does `inoltro`: a slow one holds up the streams.
  void handle(const client::EventoDaSollevare& evento) {
    auto m = motore();
    if (!m) return;
    if (const auto* collega = std::get_if<client::eventi::DirettoCollega>(&evento)) {
      connect(*collega);
    } else if (const auto* scrivi = std::get_if<client::eventi::DirettoDaScrivere>(&evento)) {
      write_pending(*m, scrivi->conn);
    } else if (const auto* chiudi = std::get_if<client::eventi::DirettoChiudi>(&evento)) {
      // The engine's last chunks are queued before the stream is marked for closing. This call may
      // already have dropped the stream, hence the new look-up below.
      write_pending(*m, chiudi->conn);
      if (auto found = flussi.find(chiudi->conn); found != flussi.end()) {
        found->second->da_chiudere = true;
        pump(chiudi->conn);
      }
    } else if (std::holds_alternative<client::eventi::DirettoAnnuncio>(evento)) {
      announce(*m);
    } else if (impostazioni.inoltro) {
      impostazioni.inoltro(evento);
    }
  }
};

Vettore::Vettore(std::unique_ptr<Interno> interno) : interno_(std::move(interno)) {}

std::expected<std::unique_ptr<Vettore>, std::string> Vettore::open(client::Client& client,
                                                                   ImpostazioniVicini impostazioni) {
  auto engine = client::carrier_engine(client).lock();
  if (!engine) return std::unexpected("vicini: il cliente e' chiuso");
  if (auto ok = private_folder(impostazioni.cartella); !ok) return std::unexpected(ok.error());
  auto interno = std::make_unique<Interno>(engine, std::move(impostazioni));
  boost::system::error_code e;
  const tcp::endpoint qui(asio::ip::address_v4::loopback(), 0);
  interno->accettore.open(qui.protocol(), e);
  if (!e) interno->accettore.bind(qui, e);
  if (!e) interno->accettore.listen(asio::socket_base::max_listen_connections, e);
  if (e) return std::unexpected("vicini: nessun ascolto su 127.0.0.1: " + e.message());
  interno->porta_tcp = interno->accettore.local_endpoint().port();
  // The failures above return before a Vettore exists, because its destructor reaches through
  // `porta`, which is set just below.
  std::unique_ptr<Vettore> vettore(new Vettore(std::move(interno)));
  Interno* i = vettore->interno_.get();
  i->porta = std::make_shared<Porta>();
  i->porta->interno = i;
  client::listen_direct_events(*engine, [porta = i->porta](const client::EventoDaSollevare& evento) {
    std::lock_guard l(porta->m);
    // The lock is held while posting, so the destructor cannot clear the pointer and go on to free
    // `io` in between. The event is copied because it is handled later, on the carrier's thread.
    if (auto* dentro = porta->interno) asio::post(dentro->io, [dentro, evento] { dentro->handle(evento); });
  });
  {
    std::lock_guard l(i->stato_m);
    i->tell_engine(*engine);
  }
  i->accept();
  asio::post(i->io, [i] { i->tick(); });
  i->filo = std::thread([i] {
    pthread_setname_np(pthread_self(), "morvane-vicini");
    i->io.run();
  });
  return vettore;
}

Vettore::~Vettore() {
  {
    std::lock_guard l(interno_->porta->m);
    interno_->porta->interno = nullptr;
  }
  if (auto m = interno_->motore()) client::listen_direct_events(*m, nullptr);
  {
    std::lock_guard l(interno_->stato_m);
    interno_->chiuso = true;
    if (auto m = interno_->motore()) client::set_carrier_state(*m, {});
  }
  // Handlers still queued do not run after the stop. The join must come before the file is
  // removed, or a tick under way could write the announcement again.
  interno_->io.stop();
  if (interno_->filo.joinable()) interno_->filo.join();
  if (interno_->mio_file) {
    std::error_code e;
    fs::remove(*interno_->mio_file, e);
  }
}

std::uint16_t Vettore::porta() const { return interno_->porta_tcp; }

void Vettore::in_primo_piano(bool davanti) {
  auto m = interno_->motore();
  // The lock covers both the change and the telling, so two calls at once cannot leave the engine
  // with the older value.
  std::lock_guard l(interno_->stato_m);
  interno_->davanti = davanti;
  if (m) interno_->tell_engine(*m);
}

}  // namespace qv::vicini
