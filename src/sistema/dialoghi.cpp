/*
 * Answers file dialogs without showing any, and holds the one dialog object the whole program
 * shares. Both scripted kinds turn opening and saving into one next(), which uses up one answer
 * per call, so the order of the calls decides who gets which answer. One kind keeps its answers in
 * memory, the other in a file it rewrites at each call.
 */
#include "sistema/dialoghi.hpp"

#include <fstream>
#include <sstream>

namespace qv::desktop {
namespace {

std::mutex mutex_dei_dialoghi;
std::shared_ptr<DialoghiFile> dialoghi_in_uso;

}  // namespace

void DialoghiScritti::answer(PercorsoDelDialogo risposta) {
  std::lock_guard lock(mutex_);
  copione_.push_back(std::move(risposta));
}

PercorsoDelDialogo DialoghiScritti::next() {
  std::lock_guard lock(mutex_);
  if (copione_.empty()) return std::optional<std::filesystem::path>{};
  auto risposta = std::move(copione_.front());
  copione_.pop_front();
  return risposta;
}

PercorsoDelDialogo DialoghiScritti::pick_file_to_open() { return next(); }

PercorsoDelDialogo DialoghiScritti::pick_file_to_save(std::string_view nome_proposto) {
  {
    // The lock must end with this block: next() takes the same mutex, which is not recursive.
    std::lock_guard lock(mutex_);
    proposti_.emplace_back(nome_proposto);
  }
  return next();
}

std::vector<std::string> DialoghiScritti::proposti() {
  std::lock_guard lock(mutex_);
  return proposti_;
}

PercorsoDelDialogo DialoghiDaCopione::next() {
  std::lock_guard lock(mutex_);
  std::ifstream in(copione_);
  if (!in) return std::optional<std::filesystem::path>{};
  std::string prima;
  std::getline(in, prima);
  std::ostringstream resto;
  resto << in.rdbuf();
  in.close();
  // The remaining lines go to a sibling file that replaces the script by rename, so a failed write
  // leaves the old script whole. From lines "a" and "b" the call returns "a" and leaves "b".
  const auto nuovo = std::filesystem::path(copione_).concat(".nuovo");
  {
    std::ofstream out(nuovo, std::ios::trunc);
    out << resto.str();
    if (!out.flush()) return std::unexpected(std::string("il copione dei dialoghi non si scrive"));
  }
  std::error_code e;
  std::filesystem::rename(nuovo, copione_, e);
  if (e) return std::unexpected("il copione dei dialoghi non si scrive: " + e.message());
  if (prima.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::filesystem::path(prima));
}

PercorsoDelDialogo DialoghiDaCopione::pick_file_to_open() { return next(); }

PercorsoDelDialogo DialoghiDaCopione::pick_file_to_save(std::string_view) { return next(); }

void set_file_dialogs(std::shared_ptr<DialoghiFile> dialoghi) {
  std::lock_guard lock(mutex_dei_dialoghi);
  dialoghi_in_uso = std::move(dialoghi);
}

std::shared_ptr<DialoghiFile> file_dialogs() {
  std::lock_guard lock(mutex_dei_dialoghi);
  if (!dialoghi_in_uso) dialoghi_in_uso = std::make_shared<DialoghiScritti>();
  return dialoghi_in_uso;
}

std::optional<std::string> default_extension(std::string_view nome_proposto) {
  const auto punto = nome_proposto.rfind('.');
  // "foto.tar.gz" gives "gz"; "foto" and "foto." give none.
  if (punto == std::string_view::npos || punto + 1 == nome_proposto.size()) return std::nullopt;
  return std::string(nome_proposto.substr(punto + 1));
}

}  // namespace qv::desktop
