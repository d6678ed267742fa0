/*
 * Implements the peer connection as a sans-I/O stack in which ICE finds a path, DTLS encrypts over
 * it and SCTP carries the channels inside DTLS. Inputs such as a datagram, a timer, a message to
 * send or an answer end in Interno::run, which starts each layer once the one below is ready and
 * pushes pending data down. Results pile up in three vectors, datagrams, events and messages,
 * until the caller takes them. Both descriptions must be in place before DTLS exists, and once the
 * state is fallita or chiusa it stays so and run only hands over leftover datagrams.
 */
#include "qv/canale/connessione.hpp"

#include <deque>
#include <map>

#include "dcep.hpp"
#include "dtls.hpp"
#include "ice.hpp"
#include "qv/crypto/random.hpp"
#include "sctp.hpp"

namespace qv::canale {

namespace {

constexpr std::uint16_t kPortaSctp = 5000;
// Advertised as our limit in the description and also the ceiling on what `send` accepts, whatever
// the peer allows.
constexpr std::uint64_t kMessaggioMassimoLocale = 262144;
// usrsctp has no query for its next timer: its clock is moved on at this step.
constexpr Istante kPassoSctp{10};

// The alphabet has 64 symbols, which divides the 256 values of a byte evenly, so the modulo
// favours no character and each one carries 6 random bits. An alphabet of another size could bring
// a bias.
std::string ice_text(std::size_t length) {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
  auto random = system_random().bytes(length);
  std::string out;
  for (auto b : random) out += alphabet[b % alphabet.size()];
  return out;
}

struct Pendente {
  std::uint32_t ppid;
  Bytes dati;
};

// What a message adds to its channel's buffered amount: the channel's own OPEN and ACK are not
// the caller's bytes, so they count for nothing either way.
std::size_t counted_bytes(const Pendente& p) { return p.ppid == ppid::kDcep ? 0 : p.dati.size(); }

// One data channel, from its creation or the peer's OPEN. Nothing erases it from the map after it
// closes, so its label and buffered amount can still be asked for and its stream number is not
// given to a later channel of ours.
struct Canale {
  std::string label;
  std::string protocollo;
  // Empty on a channel created here until SCTP is up; one announced by the peer has it from the
  // start. It is set together with `aperto`, so a channel that accepts messages has a stream.
  std::optional<std::uint16_t> flusso;
  bool aperto = false;
  bool chiuso = false;
  // Keeps our outgoing reset to one per channel, whether the local close or the peer's reset comes
  // first.
  bool reset_inviato = false;
  std::deque<Pendente> coda;
  // Caller's bytes still in `coda`. They leave this count when SCTP accepts them, and from then on
  // SCTP's own buffer accounts for them.
  std::size_t in_coda = 0;
};

}  // namespace

// All the state behind a Connessione, and the steps that move data between the layers.
struct Connessione::Interno {
  std::shared_ptr<Certificato> certificato;
  AgenteIce ice;
  std::optional<DescrizioneSdp> locale;
  std::optional<DescrizioneSdp> remota;
  std::string testo_locale;
  std::string testo_remoto;
  bool offerente = false;
  // Settled when the remote description is applied. It picks our DTLS role and, later, the parity
  // of the stream numbers we assign.
  bool dtls_client = false;
  std::unique_ptr<SessioneDtls> dtls;
  bool dtls_avviato = false;
  std::unique_ptr<AssociazioneSctp> sctp;
  bool sctp_su = false;
  std::uint16_t prossimo_flusso = 0;
  StatoConnessione stato = StatoConnessione::nuova;
  std::vector<Candidato> candidati;
  std::map<CanaleId, Canale> canali;
  CanaleId prossimo_canale = 1;
  std::vector<Datagramma> uscita;
  std::vector<Evento> eventi;
  std::vector<Messaggio> messaggi;
  // The latest time the caller gave, used by the calls that take none, such as create_answer and
  // take_events.
  Istante ultimo{0};
  // Source of the last DTLS datagram let through: where replies go while ICE has not yet selected
  // a pair.
  std::optional<Indirizzo> origine_dtls;
  std::uint64_t sessione = 0;

  // With 6 bits a character, the 8-character name holds 48 random bits and the 24-character
  // password 144, above the 24 and 128 that ICE requires.
  Interno(std::shared_ptr<Certificato> c, std::uint64_t spareggio)
      : certificato(std::move(c)), ice(ice_text(8), ice_text(24), spareggio) {}

  void set_state(StatoConnessione s) {
    if (stato == s) return;
    // The two final states are sticky: the first one reached wins, so a close after a failure is
    // still reported as a failure.
    if (stato == StatoConnessione::fallita || stato == StatoConnessione::chiusa) return;
    stato = s;
    eventi.push_back(evento::Stato{s});
    if (s == StatoConnessione::fallita || s == StatoConnessione::chiusa) close_all_channels();
  }

  void close_all_channels() {
    for (auto& [id, canale] : canali) {
      if (canale.chiuso) continue;
      canale.chiuso = true;
      // A channel that was not opened had no CanaleAperto event, so it closes without an event
      // too.
      if (canale.aperto) eventi.push_back(evento::CanaleChiuso{id});
    }
  }

  Canale* channel_on(std::uint16_t flusso) {
    for (auto& [id, canale] : canali)
      if (canale.flusso == flusso) return &canale;
    return nullptr;
  }
  std::optional<CanaleId> id_on(std::uint16_t flusso) const {
    for (const auto& [id, canale] : canali)
      if (canale.flusso == flusso) return id;
    return std::nullopt;
  }

  DescrizioneSdp make_description(SetupDtls setup) const {
    DescrizioneSdp d;
    d.ufrag = ice.ufrag();
    d.pwd = ice.pwd();
    d.impronta = certificato->impronta();
    d.setup = setup;
    // An answer must repeat the offer's mid; an offer is made before any remote description exists
    // and so uses "0".
    d.mid = remota ? remota->mid : "0";
    d.porta_sctp = kPortaSctp;
    d.dimensione_massima = kMessaggioMassimoLocale;
    d.candidati = candidati;
    d.sessione = sessione;
    return d;
  }

  // Runs once both sides are described and the DTLS role is decided. The session is bound here to
  // the fingerprint in the remote description, but its handshake waits for run to see a selected
  // pair.
  void both_descriptions(Istante now) {
    ice.set_remote(remota->ufrag, remota->pwd, now);
    for (const auto& c : remota->candidati) ice.add_remote(c, now);
    auto dtls_session = SessioneDtls::create(certificato, dtls_client, remota->impronta);
    if (!dtls_session) {
      set_state(StatoConnessione::fallita);
      return;
    }
    dtls = std::move(*dtls_session);
    set_state(StatoConnessione::in_connessione);
  }

  // Called when the association comes up, and again for each channel created afterwards; channels
  // that have a stream or are closed are passed over, and the repeated state change does nothing.
  void sctp_up() {
    sctp_su = true;
    // DCEP gives even streams to the DTLS client and odd ones to the server, so both sides can
    // open channels at once without colliding. Restarting here on a later call is harmless because
    // next_stream skips what is taken: a client holding 0 and 2 gets 4.
    prossimo_flusso = dtls_client ? 0 : 1;
    for (auto& [id, canale] : canali) {
      if (canale.flusso || canale.chiuso) continue;
      canale.flusso = next_stream();
      canale.coda.push_front({ppid::kDcep, dcep_open(canale.label, canale.protocollo)});
      // The opener may send at once: the peer takes the OPEN first on an ordered stream.
      canale.aperto = true;
      eventi.push_back(evento::CanaleAperto{id});
    }
    set_state(StatoConnessione::connessa);
  }

  std::uint16_t next_stream() {
    while (channel_on(prossimo_flusso)) prossimo_flusso = static_cast<std::uint16_t>(prossimo_flusso + 2);
    auto out = prossimo_flusso;
    prossimo_flusso = static_cast<std::uint16_t>(prossimo_flusso + 2);
    return out;
  }

  void take_sctp_message(RicevutoSctp m) {
    if (m.ppid == ppid::kDcep) {
      if (auto open = parse_dcep_open(m.dati)) {
        // An OPEN on a stream already in use is ignored, so it can neither replace a channel nor
        // announce it twice.
        if (channel_on(m.flusso)) return;
        CanaleId id = prossimo_canale++;
        Canale canale;
        canale.label = open->label;
        canale.protocollo = open->protocollo;
        canale.flusso = m.flusso;
        canale.aperto = true;
        // Only queued here; the flush_channels call later in the same round of run sends it.
        canale.coda.push_back({ppid::kDcep, dcep_ack()});
        canali.emplace(id, std::move(canale));
        eventi.push_back(evento::CanaleAperto{id});
      }
      return;
    }
    auto id = id_on(m.flusso);
    if (!id) return;
    // The id has just been found in the map, so the subscript does not insert a new channel.
    auto& canale = canali[*id];
    if (!canale.aperto || canale.chiuso) return;
    switch (m.ppid) {
      case ppid::kBinario: messaggi.push_back({*id, true, std::move(m.dati)}); break;
      case ppid::kTesto: messaggi.push_back({*id, false, std::move(m.dati)}); break;
      // SCTP cannot carry an empty message, so one travels as a filler byte under its own ppid;
      // the byte is discarded here.
      case ppid::kBinarioVuoto: messaggi.push_back({*id, true, {}}); break;
      case ppid::kTestoVuoto: messaggi.push_back({*id, false, {}}); break;
      default: break;
    }
  }

  // The peer has reset its side of the stream. Ours is reset in return unless close_channel
  // already did so, and only now does the channel count as closed and report it.
  void stream_reset(std::uint16_t flusso) {
    auto id = id_on(flusso);
    if (!id) return;
    auto& canale = canali[*id];
    if (!canale.reset_inviato) {
      canale.reset_inviato = true;
      sctp->reset_stream(flusso);
    }
    if (!canale.chiuso) {
      canale.chiuso = true;
      eventi.push_back(evento::CanaleChiuso{*id});
    }
  }

  void flush_channels() {
    if (!sctp || !sctp_su) return;
    for (auto& [id, canale] : canali) {
      while (!canale.coda.empty() && !canale.chiuso) {
        auto& next = canale.coda.front();
        // Three outcomes: an error fails the whole connection, false means SCTP has no room now
        // and the message stays at the front for a later run, true means it was taken. Stopping at
        // the first refusal keeps the channel's messages in order.
        auto sent = sctp->send(*canale.flusso, next.ppid, next.dati);
        if (!sent) {
          set_state(StatoConnessione::fallita);
          return;
        }
        if (!*sent) break;
        canale.in_coda -= counted_bytes(next);
        canale.coda.pop_front();
      }
    }
  }

  // Moves everything that is ready one layer down and out.
  void run(Istante now) {
    ultimo = now;
    if (stato == StatoConnessione::fallita || stato == StatoConnessione::chiusa) {
      collect();
      return;
    }
    // The checks go from the bottom layer up. Since the first final state sticks, a DTLS failure
    // is reported as fallita even if the peer has also closed.
    if (ice.state() == StatoIce::fallito) set_state(StatoConnessione::fallita);
    // DTLS starts once, and not before ICE has selected a pair to send the handshake over.
    if (dtls && !dtls_avviato && ice.selected()) {
      dtls_avviato = true;
      dtls->start(now);
    }
    if (dtls && dtls->failed()) set_state(StatoConnessione::fallita);
    if (dtls && dtls->closed_by_peer()) set_state(StatoConnessione::chiusa);
    if (dtls && dtls->connected() && !sctp && stato == StatoConnessione::in_connessione) {
      auto association = AssociazioneSctp::open(kPortaSctp, remota->porta_sctp, now);
      if (!association) {
        set_state(StatoConnessione::fallita);
      } else {
        sctp = std::move(*association);
      }
    }
    if (sctp) {
      sctp->advance(now);
      // Handling messages and resets can produce new packets, such as an ACK for an OPEN, so the
      // exchange repeats until no packet is left. The bound of four keeps one call finite; what
      // remains goes out on the next run.
      for (int round = 0; round < 4; ++round) {
        if (sctp->up() && !sctp_su) sctp_up();
        // Messages are taken before resets, because a channel marked closed drops what arrives for
        // it and data received ahead of the reset would be lost.
        for (auto& m : sctp->take_received()) take_sctp_message(std::move(m));
        for (auto flusso : sctp->take_reset_streams()) stream_reset(flusso);
        flush_channels();
        auto packets = sctp->take_packets();
        if (packets.empty()) break;
        for (auto& p : packets)
          if (dtls->connected()) (void)dtls->send(p);
      }
      if (sctp->lost()) set_state(StatoConnessione::chiusa);
    }
    collect();
  }

  void collect() {
    for (auto& d : ice.take_datagrams()) uscita.push_back(std::move(d));
    if (!dtls) return;
    std::optional<Indirizzo> to;
    if (auto pair = ice.selected()) to = pair->remoto;
    else to = origine_dtls;
    if (!to) return;  // kept in the session until a peer is known
    for (auto& d : dtls->take_datagrams()) uscita.push_back({*to, std::move(d)});
  }

  void receive(ByteView datagram, const Indirizzo& from, Istante now) {
    if (stato == StatoConnessione::fallita || stato == StatoConnessione::chiusa) return;
    // The first byte tells the protocols apart on the shared socket: 0 to 3 is STUN, 20 to 63 is
    // DTLS, and other values are dropped. Reading it relies on the caller having refused empty
    // datagrams.
    if (looks_like_stun(datagram)) {
      if (auto m = parse_stun(datagram)) ice.receive(*m, from, now);
    } else if (datagram[0] >= 20 && datagram[0] <= 63) {
      // DTLS only from an address whose pair has been checked, the chosen pair or not: a
      // controlling peer may move its traffic to another checked pair at any time.
      if (!dtls || !ice.is_validated_remote(from)) return;
      origine_dtls = from;
      std::vector<Bytes> packets;
      dtls->receive(datagram, now, packets);
      if (sctp)
        for (auto& p : packets) sctp->receive_packet(p, now);
    }
    run(now);
  }
};

Connessione::Connessione(std::unique_ptr<Interno> interno) : interno_(std::move(interno)) {}
// Defined here, where Interno is complete, as the unique_ptr needs. A moved-from connection holds
// no Interno, so it may only be destroyed or assigned to.
Connessione::Connessione(Connessione&&) noexcept = default;
Connessione& Connessione::operator=(Connessione&&) noexcept = default;
Connessione::~Connessione() = default;

std::expected<Connessione, std::string> Connessione::create(Istante now) {
  auto certificato = Certificato::generate();
  if (!certificato) return std::unexpected(certificato.error());
  std::uint64_t spareggio = 0;
  for (auto b : system_random().array<8>()) spareggio = (spareggio << 8) | b;
  auto interno = std::make_unique<Interno>(std::move(*certificato), spareggio);
  interno->ultimo = now;
  // Seven bytes keep the session number below 2^56, so it also fits readers that parse it as a
  // signed 64-bit integer.
  for (auto b : system_random().array<7>()) interno->sessione = (interno->sessione << 8) | b;
  return Connessione(std::move(interno));
}

std::expected<void, std::string> Connessione::add_local_candidate(const Candidato& candidato) {
  auto& in = *interno_;
  if (candidato.componente != 1) return std::unexpected("componente ICE non supportata");
  in.candidati.push_back(candidato);
  in.ice.add_local(candidato, in.ultimo);
  // Candidates may come after the description was made; its text is then rebuilt, so
  // local_description includes them, while the text returned earlier does not.
  if (in.locale) {
    in.locale->candidati = in.candidati;
    in.testo_locale = in.locale->text();
  }
  return {};
}

std::expected<CanaleId, std::string> Connessione::create_data_channel(std::string_view label,
                                                                      std::string_view protocollo) {
  auto& in = *interno_;
  if (in.stato == StatoConnessione::fallita || in.stato == StatoConnessione::chiusa)
    return std::unexpected("connessione chiusa");
  // DCEP's OPEN stores both lengths in 16-bit fields.
  if (label.size() > 65535 || protocollo.size() > 65535)
    return std::unexpected("etichetta del canale troppo lunga");
  CanaleId id = in.prossimo_canale++;
  Canale canale;
  canale.label = std::string(label);
  canale.protocollo = std::string(protocollo);
  in.canali.emplace(id, std::move(canale));
  // On a live association the channel gets its stream and its queued OPEN at once, but the OPEN
  // leaves with the next run, for instance from take_events; take_datagrams alone does not send
  // it.
  if (in.sctp_su) in.sctp_up();
  return id;
}

std::expected<std::string, std::string> Connessione::create_offer() {
  auto& in = *interno_;
  if (in.remota) return std::unexpected("descrizione remota gia applicata: serve una risposta");
  in.offerente = true;
  in.ice.set_controlling(true);
  in.locale = in.make_description(SetupDtls::actpass);
  in.testo_locale = in.locale->text();
  return in.testo_locale;
}

std::expected<std::string, std::string> Connessione::create_answer() {
  auto& in = *interno_;
  if (!in.remota || in.offerente) return std::unexpected("nessuna offerta a cui rispondere");
  in.locale = in.make_description(in.dtls_client ? SetupDtls::active : SetupDtls::passive);
  in.testo_locale = in.locale->text();
  // The offer was only stored when it was applied; ICE and DTLS get the remote side here, at the
  // time recorded then.
  in.both_descriptions(in.ultimo);
  in.run(in.ultimo);
  return in.testo_locale;
}

std::expected<void, std::string> Connessione::set_remote_description(TipoDescrizione tipo,
                                                                     std::string_view sdp,
                                                                     Istante now) {
  auto& in = *interno_;
  if (in.remota) return std::unexpected("descrizione remota gia applicata");
  auto parsed = parse_sdp(sdp);
  if (!parsed) return std::unexpected(parsed.error());
  in.ultimo = now;
  // An offer of actpass or passive makes us the DTLS client and our answer says active; an offer
  // of active makes us the server and we answer passive.
  if (tipo == TipoDescrizione::offerta) {
    if (in.offerente) return std::unexpected("un'offerta in risposta alla nostra offerta");
    in.ice.set_controlling(false);
    // We take the client's part unless the offer insists on it.
    in.dtls_client = parsed->setup != SetupDtls::active;
    in.remota = std::move(*parsed);
    in.testo_remoto = std::string(sdp);
    return {};
  }
  if (!in.offerente || !in.locale) return std::unexpected("una risposta senza la nostra offerta");
  // actpass is an offer's way of leaving the choice open; in an answer it would leave neither side
  // with a role.
  if (parsed->setup == SetupDtls::actpass)
    return std::unexpected("la risposta deve scegliere il ruolo DTLS");
  in.dtls_client = parsed->setup == SetupDtls::passive;
  in.remota = std::move(*parsed);
  in.testo_remoto = std::string(sdp);
  in.both_descriptions(now);
  in.run(now);
  return {};
}

std::optional<std::string> Connessione::local_description() const {
  if (!interno_->locale) return std::nullopt;
  return interno_->testo_locale;
}

std::optional<std::string> Connessione::remote_description() const {
  if (!interno_->remota) return std::nullopt;
  return interno_->testo_remoto;
}

const std::string& Connessione::fingerprint() const { return interno_->certificato->impronta(); }

void Connessione::receive(ByteView datagram, const Indirizzo& from, Istante now) {
  if (datagram.empty()) return;
  interno_->receive(datagram, from, now);
}

std::optional<Istante> Connessione::next_timeout() const {
  const auto& in = *interno_;
  if (in.stato == StatoConnessione::fallita || in.stato == StatoConnessione::chiusa)
    return std::nullopt;
  std::optional<Istante> next = in.ice.next_timeout();
  auto earliest = [&next](std::optional<Istante> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  if (in.dtls) earliest(in.dtls->next_timeout());
  // While an association exists the caller is asked back within 10 ms of the last run: with that
  // run at 1000, ICE due at 1200 and DTLS at 1050, the result is 1010.
  if (in.sctp) earliest(in.ultimo + kPassoSctp);
  return next;
}

void Connessione::handle_timeout(Istante now) {
  auto& in = *interno_;
  in.ultimo = now;
  if (in.stato == StatoConnessione::fallita || in.stato == StatoConnessione::chiusa) return;
  in.ice.handle_timeout(now);
  if (in.dtls && in.dtls_avviato) in.dtls->handle_timeout(now);
  in.run(now);
}

std::vector<Datagramma> Connessione::take_datagrams() {
  interno_->collect();
  return std::exchange(interno_->uscita, {});
}

std::vector<Evento> Connessione::take_events() {
  // Runs first at the last known time, so that work queued by calls that do not run, such as
  // create_data_channel, shows up in the events taken.
  interno_->run(interno_->ultimo);
  return std::exchange(interno_->eventi, {});
}

std::vector<Messaggio> Connessione::take_messages() { return std::exchange(interno_->messaggi, {}); }

std::expected<void, std::string> Connessione::send(CanaleId id, ByteView dati, bool binario,
                                                   Istante now) {
  auto& in = *interno_;
  auto it = in.canali.find(id);
  if (it == in.canali.end()) return std::unexpected("canale sconosciuto");
  auto& canale = it->second;
  if (!canale.aperto || canale.chiuso) return std::unexpected("canale non aperto");
  // The smaller of the two limits applies: a peer that allows 65536 caps messages there, one that
  // allows 1000000 is still held to our 262144.
  auto limit = std::min(in.remota ? in.remota->dimensione_massima : 65536, kMessaggioMassimoLocale);
  if (dati.size() > limit) return std::unexpected("messaggio oltre la dimensione massima del pari");
  Pendente p;
  if (dati.empty()) {
    p.ppid = binario ? ppid::kBinarioVuoto : ppid::kTestoVuoto;
    // The filler byte that stands for an empty message; it counts as one byte in the buffered
    // amount.
    p.dati = Bytes{0};
  } else {
    p.ppid = binario ? ppid::kBinario : ppid::kTesto;
    p.dati.assign(dati.begin(), dati.end());
  }
  canale.in_coda += counted_bytes(p);
  canale.coda.push_back(std::move(p));
  in.run(now);
  return {};
}

std::optional<std::size_t> Connessione::buffered_amount(CanaleId id) const {
  const auto& in = *interno_;
  auto it = in.canali.find(id);
  if (it == in.canali.end()) return std::nullopt;
  // SCTP counts its buffer for the whole association; a file channel is its only user.
  return it->second.in_coda + (in.sctp ? in.sctp->buffered() : 0);
}

std::optional<std::string> Connessione::channel_label(CanaleId id) const {
  auto it = interno_->canali.find(id);
  if (it == interno_->canali.end()) return std::nullopt;
  return it->second.label;
}

bool Connessione::channel_exists(CanaleId id) const {
  auto it = interno_->canali.find(id);
  return it != interno_->canali.end() && !it->second.chiuso;
}

// With a stream, this only sends our reset: the channel still exists, and its CanaleChiuso event
// waits, until the peer's reset reaches stream_reset. Without one the peer knows nothing of it, so
// it closes on the spot with no event.
void Connessione::close_channel(CanaleId id, Istante now) {
  auto& in = *interno_;
  auto it = in.canali.find(id);
  if (it == in.canali.end() || it->second.chiuso) return;
  auto& canale = it->second;
  if (canale.flusso && in.sctp && !canale.reset_inviato) {
    canale.reset_inviato = true;
    in.sctp->reset_stream(*canale.flusso);
  } else if (!canale.flusso) {
    canale.chiuso = true;
  }
  in.run(now);
}

std::optional<CoppiaScelta> Connessione::selected_pair() const { return interno_->ice.selected(); }

StatoConnessione Connessione::state() const { return interno_->stato; }

void Connessione::close(Istante now) {
  auto& in = *interno_;
  in.ultimo = now;
  if (in.stato == StatoConnessione::chiusa || in.stato == StatoConnessione::fallita) return;
  if (in.sctp) {
    // The order matters: the abort has to be encrypted while DTLS is still connected, before
    // close_notify ends the session. Its packets are moved by hand because run does nothing for
    // SCTP once the state is final.
    in.sctp->abort();
    for (auto& p : in.sctp->take_packets())
      if (in.dtls && in.dtls->connected()) (void)in.dtls->send(p);
  }
  if (in.dtls) in.dtls->close();
  in.set_state(StatoConnessione::chiusa);
  in.collect();
}

}  // namespace qv::canale
