#pragma once
// One running program per data folder: the first start holds the folder's socket, in the user's
// runtime folder where only the user can reach it; a second start tells the first one and ends.
// The socket is found only by a start with the same runtime folder and the same path to the data
// folder: the folder itself holds the lock that says it is taken.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop::guscio {

class Istanza {
 public:
  ~Istanza();
  Istanza(const Istanza&) = delete;
  Istanza& operator=(const Istanza&) = delete;

 private:
  friend std::expected<std::unique_ptr<Istanza>, bool> claim_instance(const std::filesystem::path&,
                                                                      std::function<void()>);
  Istanza(int presa, int serratura, std::filesystem::path percorso, std::function<void()> seconda);
  int presa_;
  int serratura_;  // held for the instance's life
  std::filesystem::path percorso_;
  std::thread filo_;
};

// The instance of this folder, which calls `seconda_istanza` (on a thread of its own) each time
// the program is started again on the same folder. An error of true: another instance runs and
// was told; of false: the socket could not be made (no runtime folder that is the user's alone).
[[nodiscard]] std::expected<std::unique_ptr<Istanza>, bool> claim_instance(const std::filesystem::path& cartella,
                                                                           std::function<void()> seconda_istanza);

// An exclusive lock on the data folder's own directory and on its lock file, held while this lives:
// another start meets it whatever runtime folder it has, by whatever path or mount it reaches the
// folder, and whatever became of the lock file's name meanwhile.
class CartellaTenuta {
 public:
  explicit CartellaTenuta(int cartella) : cartella_(cartella) {}
  ~CartellaTenuta();
  CartellaTenuta(CartellaTenuta&& altra) noexcept
      : cartella_(std::exchange(altra.cartella_, -1)), file_(std::exchange(altra.file_, -1)) {}
  CartellaTenuta& operator=(CartellaTenuta&&) = delete;
  void hold_lock_file(int file) { file_ = file; }

 private:
  int cartella_;
  int file_ = -1;
};

// The name of the lock file in the data folder.
inline constexpr std::string_view kSerraturaDellaCartella = kSerratura.nome;

// The data folder, made when missing, held for this run; the error is the text to say, and a start
// that gets one must touch nothing in the folder. A link at the lock's name is refused, and
// nothing is made where it leads.
[[nodiscard]] std::expected<CartellaTenuta, std::string> hold_data_folder(const std::filesystem::path& cartella);

}  // namespace qv::desktop::guscio
