#pragma once
// One running program per data folder: the first start holds the folder's socket, in the user's
// runtime folder where only the user can reach it; a second start tells the first one and ends.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

}  // namespace qv::desktop::guscio
