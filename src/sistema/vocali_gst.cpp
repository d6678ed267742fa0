/*
 * Records a voice note through two GStreamer pipelines: one delivers microphone audio as floats,
 * the other encodes 16-bit mono to AAC in an MP4 written to a fixed memory block. open_gst_session
 * builds and starts both and gives them to a SessioneGst. The caller then pulls samples with leggi
 * and passes samples to encode to scrivi; nothing links the two pipelines directly. chiudi
 * finishes the file and returns a copy, while abbandona drops it. Buffers allocated here for audio
 * are wiped before they are freed.
 */
#include "sistema/vocali_gst.hpp"

#include "sistema/gst.hpp"
#include "sistema/server_del_suono.hpp"
#include "sistema/vocali.hpp"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace qv::desktop {
namespace {

constexpr GstClockTime kAttesaDelPezzo = 100 * GST_MSECOND;
constexpr GstClockTime kAttesaDellaFine = 30 * GST_SECOND;

ErroreVocale non_riuscita(std::string_view passo, const GError* errore) {
  return ErroreVocale::non_riuscita(fmt::format("{}: {}", passo, errore ? errore->message : "senza motivo"));
}

// The first error the pipeline posted, if any, without waiting.
std::optional<std::string> pipeline_error(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  std::optional<std::string> testo;
  // Drains the queued errors and keeps the first text, so a later call does not report the same
  // ones again.
  while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* errore = nullptr;
    gst_message_parse_error(m, &errore, nullptr);
    if (!testo) testo = errore ? errore->message : "errore";
    g_clear_error(&errore);
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  return testo;
}

// A block of audio: the encoder's input pieces, which are wiped when it lets go of them, and
// the fixed block the file is written into.
struct Blocco {
  gpointer dati = nullptr;
  gsize dimensione = 0;
};

// Runs when GStreamer drops the last reference to the wrapped memory, which may happen on a
// streaming thread. It frees both the audio and its Blocco holder.
void wipe_and_free(gpointer blocco) {
  auto* b = static_cast<Blocco*>(blocco);
  secure_wipe(b->dati, b->dimensione);
  std::free(b->dati);
  delete b;
}

// Owns the two pipelines, the stream and the block it is given, plus the references to the named
// elements that its constructor looks up. release gives them all back, so the opener must not free
// them once a session exists.
class SessioneGst final : public Sessione {
 public:
  SessioneGst(Formato formato, GstElement* cattura, GstElement* codifica, GOutputStream* flusso, Blocco blocco)
      : formato_(formato), cattura_(cattura), codifica_(codifica), flusso_(flusso), blocco_(blocco) {
    uscita_ = gst_bin_get_by_name(GST_BIN(cattura_), "uscita");
    ingresso_ = gst_bin_get_by_name(GST_BIN(codifica_), "ingresso");
  }

  ~SessioneGst() override { release(); }

  std::expected<void, ErroreVocale> leggi(CampioniVocali& campioni) override {
    GstSample* pezzo = gst_app_sink_try_pull_sample(GST_APP_SINK(uscita_), kAttesaDelPezzo);
    // No sample can mean a posted error, the end of the stream, or just 100 ms of silence from the
    // source. The last is a success that leaves campioni unchanged, so callers must expect calls
    // that add nothing.
    if (pezzo == nullptr) {
      if (auto errore = pipeline_error(cattura_)) {
        return std::unexpected(ErroreVocale::non_riuscita("il microfono si e' staccato (" + *errore + ")"));
      }
      if (gst_app_sink_is_eos(GST_APP_SINK(uscita_))) {
        return std::unexpected(ErroreVocale::non_riuscita("il microfono ha smesso di dare"));
      }
      return {};
    }
    GstAudioInfo info;
    // Read from each sample because the capture pipeline fixes the sample format but leaves rate
    // and channel count to the source.
    if (!gst_audio_info_from_caps(&info, gst_sample_get_caps(pezzo)) || info.finfo->format != GST_AUDIO_FORMAT_F32LE) {
      gst_sample_unref(pezzo);
      return std::unexpected(ErroreVocale::non_riuscita("il microfono non da' campioni in virgola mobile"));
    }
    const auto canali = static_cast<std::uint32_t>(info.channels);
    const auto frequenza = static_cast<std::uint32_t>(info.rate);
    if (canali == 0 || frequenza == 0) {
      gst_sample_unref(pezzo);
      return std::unexpected(ErroreVocale::non_riuscita("tipo del microfono vuoto"));
    }
    // posizione_ counts frames of the previous input format, so it means nothing once the rate or
    // channel count changes. The first piece also comes through here, as both fields start at 0.
    if (canali != canali_ || frequenza != frequenza_microfono_) {
      canali_ = canali;
      frequenza_microfono_ = frequenza;
      posizione_ = 0.0;
    }
    GstBuffer* buffer = gst_sample_get_buffer(pezzo);
    GstMapInfo mappa;
    if (buffer != nullptr && gst_buffer_map(buffer, &mappa, GST_MAP_READ)) {
      // Reading the bytes through a float pointer requires float alignment.
      if (reinterpret_cast<std::uintptr_t>(mappa.data) % alignof(float) == 0) {
        const std::span<const float> floats(reinterpret_cast<const float*>(mappa.data), mappa.size / sizeof(float));
        std::vector<std::int16_t> mono;
        resample_to_mono(floats, canali_, frequenza_microfono_, formato_.frequenza, posizione_, mono);
        campioni.insert(campioni.end(), mono.begin(), mono.end());
        // The caller has its own copy by now, and freeing the vector would leave the voice in the
        // heap.
        secure_wipe(mono.data(), mono.size() * sizeof(std::int16_t));
      }
      gst_buffer_unmap(buffer, &mappa);
    }
    gst_sample_unref(pezzo);
    return {};
  }

  std::expected<void, ErroreVocale> scrivi(std::span<const std::int16_t> campioni) override {
    const gsize byte = campioni.size_bytes();
    // The encoder reads the piece after this call returns, so it gets its own copy rather than a
    // view of the caller's samples.
    auto* pezzo = new Blocco{std::malloc(byte), byte};
    std::memcpy(pezzo->dati, campioni.data(), byte);
    GstBuffer* buffer = gst_buffer_new_wrapped_full(GstMemoryFlags{}, pezzo->dati, byte, 0, byte, pezzo, wipe_and_free);
    // Time comes from the count of samples accepted so far, not from a clock: at 48000 Hz, after
    // 24000 samples, the next piece starts at 0.5 s. Pauses between calls therefore leave no gap
    // in the note.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(scritti_, GST_SECOND, formato_.frequenza);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(campioni.size(), GST_SECOND, formato_.frequenza);
    // The push takes ownership of the buffer even when it fails, so it is not released here.
    // scritti_ advances only on success.
    if (gst_app_src_push_buffer(GST_APP_SRC(ingresso_), buffer) != GST_FLOW_OK) {
      return std::unexpected(ErroreVocale::non_riuscita("il codificatore non prende l'audio: " +
                                                         pipeline_error(codifica_).value_or("fermo")));
    }
    scritti_ += campioni.size();
    return {};
  }

  // Stops the microphone, then sends end-of-stream through the encoder so that the muxer can
  // complete the file, and waits up to 30 seconds for that to reach the bus. Success or not, the
  // session is released at the end and cannot be used again.
  std::expected<SecretBytes, ErroreVocale> chiudi() override {
    gst_element_set_state(cattura_, GST_STATE_NULL);
    gst_app_src_end_of_stream(GST_APP_SRC(ingresso_));
    GstBus* bus = gst_element_get_bus(codifica_);
    GstMessage* fine = gst_bus_timed_pop_filtered(bus, kAttesaDellaFine,
                                                  static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    // This value stands when the wait times out and fine is null.
    std::expected<SecretBytes, ErroreVocale> file = std::unexpected(ErroreVocale::non_riuscita("il file non si chiude"));
    if (fine != nullptr && GST_MESSAGE_TYPE(fine) == GST_MESSAGE_EOS) {
      // Stopping the pipeline ends its streaming threads, so nothing writes to the block while it
      // is copied.
      gst_element_set_state(codifica_, GST_STATE_NULL);
      file = copy_out_file();
    } else if (fine != nullptr) {
      GError* errore = nullptr;
      gst_message_parse_error(fine, &errore, nullptr);
      file = std::unexpected(non_riuscita("il file non si chiude", errore));
      g_clear_error(&errore);
    }
    if (fine != nullptr) gst_message_unref(fine);
    // Must follow the copy, because it wipes and frees the block.
    release();
    return file;
  }

  void abbandona() override { release(); }

 private:
  // The written part of the block, cut where the file's last box ends.
  SecretBytes copy_out_file() const {
    const auto scritti = std::min<gsize>(g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(flusso_)), blocco_.dimensione);
    const std::span<const std::uint8_t> dati(static_cast<const std::uint8_t*>(blocco_.dati), scritti);
    // If the boxes do not walk cleanly, everything written is returned rather than nothing.
    const auto fine = mp4_extent(dati).value_or(scritti);
    return SecretBytes(dati.begin(), dati.begin() + static_cast<std::ptrdiff_t>(fine));
  }

  // Safe to repeat, as each pointer is cleared once released: the destructor calls it again after
  // chiudi or abbandona. The pipelines stop first because the encoder writes through flusso_ into
  // the block, which must outlive both.
  void release() {
    for (GstElement** e : {&cattura_, &codifica_}) {
      if (*e == nullptr) continue;
      gst_element_set_state(*e, GST_STATE_NULL);
      gst_object_unref(*e);
      *e = nullptr;
    }
    if (uscita_) gst_object_unref(std::exchange(uscita_, nullptr));
    if (ingresso_) gst_object_unref(std::exchange(ingresso_, nullptr));
    if (flusso_) g_object_unref(std::exchange(flusso_, nullptr));
    if (blocco_.dati) {
      secure_wipe(blocco_.dati, blocco_.dimensione);
      std::free(std::exchange(blocco_.dati, nullptr));
    }
  }

  Formato formato_;
  GstElement* cattura_;
  GstElement* codifica_;
  GOutputStream* flusso_;
  Blocco blocco_;
  GstElement* uscita_ = nullptr;
  GstElement* ingresso_ = nullptr;
  std::uint32_t canali_ = 0;
  std::uint32_t frequenza_microfono_ = 0;
  double posizione_ = 0.0;
  std::uint64_t scritti_ = 0;
};

// Room for ten minutes at the nominal bitrate and 2 MiB more: the stream never grows, so no
// copy of the audio is left where it cannot be wiped.
gsize block_size(const Formato& formato) { return gsize{formato.bitrate} / 8 * 600 + 2'097'152; }

std::expected<GstElement*, ErroreVocale> launch(const std::string& descrizione, std::string_view passo) {
  GError* errore = nullptr;
  GstElement* pipeline = gst_parse_launch(descrizione.c_str(), &errore);
  if (errore != nullptr) {
    auto fallita = non_riuscita(passo, errore);
    g_clear_error(&errore);
    // gst_parse_launch can return a partly built pipeline together with an error, so it has to be
    // released here.
    if (pipeline) gst_object_unref(pipeline);
    return std::unexpected(std::move(fallita));
  }
  return pipeline;
}

// Waits for the pipeline to play; its error text when it does not.
std::optional<std::string> play(GstElement* pipeline) {
  // The state change may go on in the background, so its result is awaited for up to five seconds.
  // Only a failure is refused: a pipeline still changing state by then counts as started.
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
      gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) != GST_STATE_CHANGE_FAILURE) {
    return std::nullopt;
  }
  return pipeline_error(pipeline).value_or("non parte");
}

}  // namespace

std::expected<std::unique_ptr<Sessione>, ErroreVocale> open_gst_session(const Formato& formato, const std::string& sorgente) {
  // Asked first: the sound server's source, when none answers, keeps what it made for good.
  if (sorgente == kMicrofonoDelSistema && !server_del_suono_risponde()) {
    return std::unexpected(ErroreVocale{ErroreVocale::Tipo::NessunMicrofono, "il server del suono non risponde"});
  }
  init_gstreamer();
  // sync=false hands samples over as they arrive instead of holding them for the clock, and
  // max-buffers bounds the queue when leggi is called too rarely.
  auto cattura = launch(sorgente + " ! audioconvert ! audio/x-raw,format=F32LE,layout=interleaved ! "
                                   "appsink name=uscita sync=false max-buffers=200",
                        "la cattura dell'audio");
  if (!cattura) return std::unexpected(cattura.error());
  // These caps must match what scrivi pushes: interleaved 16-bit mono at the rate to which leggi
  // resamples.
  auto codifica = launch(fmt::format("appsrc name=ingresso format=time "
                                     "caps=audio/x-raw,format=S16LE,layout=interleaved,rate={},channels=1 ! "
                                     "audioconvert ! avenc_aac bitrate={} ! mp4mux ! giostreamsink name=file",
                                     formato.frequenza, formato.bitrate),
                         "il codificatore AAC");
  if (!codifica) {
    gst_object_unref(*cattura);
    return std::unexpected(codifica.error());
  }
  // Zeroed so that any stretch left unwritten reads as zeros, the only tail mp4_extent accepts
  // after the last box.
  Blocco blocco{std::calloc(block_size(formato), 1), block_size(formato)};
  if (blocco.dati == nullptr) {
    gst_object_unref(*cattura);
    gst_object_unref(*codifica);
    return std::unexpected(ErroreVocale::non_riuscita("la memoria del file non c'e'"));
  }
  // Without a reallocation or destroy function the stream can neither grow the block nor free it;
  // that stays with release.
  GOutputStream* flusso = g_memory_output_stream_new(blocco.dati, blocco.dimensione, nullptr, nullptr);
  GstElement* file = gst_bin_get_by_name(GST_BIN(*codifica), "file");
  g_object_set(file, "stream", flusso, nullptr);
  gst_object_unref(file);
  // From here the session's destructor cleans up, so the failures below return without releasing
  // anything by hand.
  auto sessione = std::make_unique<SessioneGst>(formato, *cattura, *codifica, flusso, blocco);
  // The encoder starts before the microphone. A capture that fails to start is reported as
  // NessunMicrofono, separately from an encoder failure.
  if (auto errore = play(*codifica)) return std::unexpected(ErroreVocale::non_riuscita("il codificatore AAC: " + *errore));
  if (auto errore = play(*cattura)) return std::unexpected(ErroreVocale{ErroreVocale::Tipo::NessunMicrofono, *errore});
  return sessione;
}

}  // namespace qv::desktop
