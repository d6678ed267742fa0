#pragma once
// With `--vicini`, every engine the program opens delivers directly to the devices beside it:
// the carrier opens with the engine, and the one before it goes. It delivers directly only while
// the main window is in view; a carrier opened later starts from what the window last said.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "nucleo/client.hpp"
#include "sistema/vicini.hpp"

namespace qv::desktop {

// How a carrier opens on an engine, in the foreground or not.
using ApriVicini = std::function<std::expected<std::unique_ptr<Vicini>, std::string>(qv::client::Client&, bool davanti)>;

class ViciniDelProgramma {
 public:
  explicit ViciniDelProgramma(ApriVicini apri = open_neighbours) : apri_(std::move(apri)) {}
  // The main window came into view or left it.
  void finestra_in_vista(bool in_vista);

 private:
  friend ApriClient with_neighbours(ApriClient apri, std::shared_ptr<ViciniDelProgramma> vicini);
  ApriVicini apri_;
  std::mutex m_;
  std::unique_ptr<Vicini> aperti_;
  bool in_vista_ = false;
};

ApriClient with_neighbours(ApriClient apri, std::shared_ptr<ViciniDelProgramma> vicini);

}  // namespace qv::desktop
