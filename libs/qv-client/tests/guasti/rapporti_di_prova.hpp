#pragma once
// Clean reports for the queue's and the sending's tests: one per line of a panic, and one whose
// JSON has an exact length; and the files of the reports folder, written and read whole.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "qv/client/guasti/filtro.hpp"

namespace qv::client::guasti::prova {

inline const ContestoDelDispositivo kContestoDiProva{"0.1.0", "0", "PC", {}, {}, {}, 0, protocol::Piattaforma::Windows};

// A frame of a source position alone.
inline protocol::FrameDelRapporto frame_in(std::optional<std::string> file, std::optional<std::uint32_t> riga = std::nullopt) {
  return {{}, {}, {}, {}, {}, std::move(file), riga};
}

inline protocol::Rapporto report_at(int riga) {
  return report_from_panic(kContestoDiProva, "src/a.cpp", static_cast<std::uint32_t>(riga), "", 7200);
}

// Up to about 33,000 bytes: 64 full frames, cut down byte by byte.
inline protocol::Rapporto report_of_size(std::size_t byte) {
  auto r = report_at(1);
  r.frame.assign(64, {{}, {}, {}, std::string(200, 'K'), std::string(120, 'm'), std::string(160, 'f'), {}});
  auto eccesso = protocol::serialize_rapporto(r).size() - byte;
  for (auto& f : r.frame) {
    for (auto* campo : {&f.classe, &f.metodo, &f.file}) {
      const auto togli = std::min(eccesso, campo->value().size() - 1);
      campo->value().resize(campo->value().size() - togli);
      eccesso -= togli;
    }
  }
  r.firma = report_fingerprint(r);
  return r;
}

inline void write(const std::filesystem::path& p, std::string_view testo) {
  std::ofstream(p, std::ios::binary) << testo;
}

inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The entries of a folder whose names end in ".json", dot names aside.
inline std::size_t json_files_in(const std::filesystem::path& cartella) {
  std::error_code ec;
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(cartella, ec)) {
    const auto nome = e.path().filename().string();
    n += nome.size() > 5 && nome.ends_with(".json") ? 1 : 0;
  }
  return n;
}

}  // namespace qv::client::guasti::prova
