// A 64 MiB video played in 1 MiB ranges through the media scheme while thumbnails load between
// the ranges, against one decrypt of each item: the video should be decrypted once per play,
// not once per range. The decrypt is a copy of the item's bytes, counted.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "media/schema_media.hpp"

namespace {

using namespace qv;
using namespace qv::desktop;

// 67,108,864 bytes, which makes 64 ranges of kPezzo in a play. The size has to stay a multiple of
// kPezzo, or the last range copied in the floor benchmark would run past the end.
constexpr std::size_t kVideo = 64u << 20;
constexpr std::size_t kPezzo = 1u << 20;
constexpr int kMiniature = 8;

Bytes video_bytes() {
  Bytes b(kVideo, 0x42);
  // The length is given because the text begins with zero bytes, at which a plain C string would
  // end. The literal is split after \x18 because the f of ftyp is a hex digit and would be read
  // into the escape.
  const std::string_view testa("\0\0\0\x18" "ftypisom", 12);
  std::copy(testa.begin(), testa.end(), b.begin());
  return b;
}

Bytes thumbnail_bytes() {
  Bytes b(20'000, 0);
  // The PNG signature; the rest of the 20,000 bytes stay zero, so only the start looks like an
  // image.
  const std::string_view testa("\x89PNG\r\n\x1a\n", 8);
  std::copy(testa.begin(), testa.end(), b.begin());
  return b;
}

VoceMedia item(std::uint64_t id) {
  VoceMedia voce;
  voce.tipo = {GenereDiVoce::Messaggio, id};
  return voce;
}

struct Sala {
  Sala() {
    registro_set_open_chat(registro, "chat");
    video = registro_register(registro, "chat", {GenereDiVoce::Messaggio, 0}, std::nullopt);
    for (int i = 1; i <= kMiniature; ++i) {
      miniature.push_back(registro_register(registro, "chat", {GenereDiVoce::Messaggio, static_cast<std::uint64_t>(i)}, std::nullopt));
    }
  }
  // A missing range asks for the whole item. The registry is the same one on every call, so
  // whatever it keeps from one request is there for the next.
  guscio::RispostaSchema chiedi(const std::string& maniglia, std::optional<std::string> range) {
    return media_scheme_request(RichiestaMedia{"GET", "/" + maniglia, std::move(range), true}, &registro, accesso,
                                [] { return std::uint64_t{1}; });
  }

  RegistroMedia registro{nullptr};
  const Bytes chiaro_video = video_bytes();
  const Bytes chiaro_miniatura = thumbnail_bytes();
  std::string video;
  std::vector<std::string> miniature;
  std::int64_t decifrati_video = 0;
  std::int64_t decifrati = 0;
  // The lambda holds this, so a copied Sala would still read and count in the one it was copied
  // from. Id 0 is the video; any other id gives the thumbnail bytes.
  AccessoAiMedia accesso = [this](const VoceMedia& v) -> std::optional<Bytes> {
    ++decifrati;
    if (v.tipo.carico == 0) {
      ++decifrati_video;
      return chiaro_video;
    }
    return chiaro_miniatura;
  };
};

void BM_VideoWithThumbnailsBetweenRanges(benchmark::State& state) {
  // One Sala serves all plays, and its counters are divided by their number at the end. Three
  // video decrypts over three plays report 1, whereas one per range would report 64.
  Sala sala;
  std::int64_t riproduzioni = 0;
  for (auto _ : state) {
    for (std::size_t inizio = 0; inizio < kVideo; inizio += kPezzo) {
      // Range ends are inclusive, hence the minus one: the first is bytes=0-1048575 and the last
      // bytes=66060288-67108863.
      auto pezzo = sala.chiedi(sala.video, "bytes=" + std::to_string(inizio) + "-" + std::to_string(inizio + kPezzo - 1));
      benchmark::DoNotOptimize(pezzo.corpo.data());
      // The index wraps after eight ranges, so each thumbnail is requested eight times in a play.
      auto miniatura = sala.chiedi(sala.miniature[(inizio / kPezzo) % kMiniature], std::nullopt);
      benchmark::DoNotOptimize(miniatura.corpo.data());
    }
    ++riproduzioni;
  }
  state.counters["decifrature_del_video_per_riproduzione"] =
      static_cast<double>(sala.decifrati_video) / static_cast<double>(riproduzioni);
  state.counters["decifrature_per_riproduzione"] = static_cast<double>(sala.decifrati) / static_cast<double>(riproduzioni);
}
BENCHMARK(BM_VideoWithThumbnailsBetweenRanges)->Unit(benchmark::kMillisecond);

// The floor: each item decrypted once, and the ranges copied out of it.
void BM_OneDecryptOfEachItem(benchmark::State& state) {
  Sala sala;
  for (auto _ : state) {
    // Calling accesso directly leaves out the registry and the scheme, so what remains is the cost
    // of copying the bytes.
    auto video = sala.accesso(item(0));
    for (std::size_t inizio = 0; inizio < kVideo; inizio += kPezzo) {
      Bytes pezzo(video->begin() + static_cast<std::ptrdiff_t>(inizio), video->begin() + static_cast<std::ptrdiff_t>(inizio + kPezzo));
      benchmark::DoNotOptimize(pezzo.data());
    }
    // Eight thumbnail copies a pass, against 64 thumbnail requests in the benchmark above; every
    // non-zero id returns the same bytes.
    for (int i = 1; i <= kMiniature; ++i) benchmark::DoNotOptimize(sala.accesso(item(1)));
  }
}
BENCHMARK(BM_OneDecryptOfEachItem)->Unit(benchmark::kMillisecond);

}  // namespace
