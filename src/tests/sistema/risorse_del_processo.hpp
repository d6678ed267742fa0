#pragma once
// What the process holds open and running, to tell what something left behind: its sockets,
// eventfds and pipes, and its threads; and whether one of the threads is a call's, still on its way
// out.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <glib.h>

#include <fmt/format.h>

namespace qv::desktop::test {

struct Risorse {
  int socket = 0;
  int eventfd = 0;
  int pipe = 0;
  int fili = 0;
  bool entro(const Risorse& altre) const {
    return socket <= altre.socket && eventfd <= altre.eventfd && pipe <= altre.pipe && fili <= altre.fili;
  }
};

inline Risorse risorse_del_processo() {
  Risorse r;
  for (const auto& voce : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code errore;
    const std::string dove = std::filesystem::read_symlink(voce.path(), errore).string();
    if (dove.starts_with("socket:")) ++r.socket;
    if (dove == "anon_inode:[eventfd]") ++r.eventfd;
    if (dove.starts_with("pipe:")) ++r.pipe;
  }
  for ([[maybe_unused]] const auto& filo : std::filesystem::directory_iterator("/proc/self/task")) ++r.fili;
  return r;
}

inline std::string in_testo(const Risorse& r) {
  return fmt::format("socket={} eventfd={} pipe={} fili={}", r.socket, r.eventfd, r.pipe, r.fili);
}

// A thread of a media pipeline's: our connections' delivery thread, or a streaming thread, which
// GStreamer names by its task ("element:pad") and which stays parked in GLib's pool for a while
// after its pipeline stopped.
inline bool filo_di_una_pipeline(const std::filesystem::path& filo) {
  std::string nome;
  std::getline(std::ifstream(filo / "comm"), nome);
  return nome == "morvane-webrtc" || nome.find(':') != std::string::npos;
}

// The process's resources once no pipeline's thread is left, or as they are when `fino` comes.
// GLib would keep the threads its pool has done with for a while, for work to come: they go at once.
inline Risorse risorse_a_pipeline_ferme(std::chrono::steady_clock::time_point fino) {
  g_thread_pool_set_max_unused_threads(0);
  g_thread_pool_stop_unused_threads();
  for (;;) {
    bool ferme = true;
    for (const auto& filo : std::filesystem::directory_iterator("/proc/self/task")) ferme = ferme && !filo_di_una_pipeline(filo.path());
    if (ferme || std::chrono::steady_clock::now() >= fino) return risorse_del_processo();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace qv::desktop::test
