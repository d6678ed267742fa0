#pragma once
// The temporary files of a fuzz target's process, kept in one folder of its own that goes when
// the process ends, however it ends: libFuzzer ends a run stopped by SIGINT, a crash or a timeout
// with _Exit, which runs no destructor, so a folder that a target's static owns stayed behind.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv::fuzz {

// Makes the folder and points TMPDIR at it, where std::filesystem::temp_directory_path looks, so
// that every temporary folder made after is made inside it. A watcher process, forked while this
// one has no other thread, removes it once the only writer of a pipe, this process, has ended.
inline void keep_temporary_files_in_a_folder_of_the_process() {
  std::string cartella = (std::filesystem::temp_directory_path() / "qv-fuzz-XXXXXX").string();
  int tubo[2];
  if (::mkdtemp(cartella.data()) == nullptr || ::pipe2(tubo, O_CLOEXEC) != 0) std::abort();
  const pid_t guardiano = ::fork();
  if (guardiano < 0) std::abort();
  if (guardiano == 0) {
    // Nothing of the target's stays open here: a reader of its output sees the end with it.
    const int nulla = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(nulla, fd);
    ::dup2(tubo[0], 3);
    ::closefrom(4);
    char c;
    while (::read(3, &c, 1) < 0 && errno == EINTR) {
    }
    std::error_code ignorato;
    std::filesystem::remove_all(cartella, ignorato);
    ::_exit(0);
  }
  ::close(tubo[0]);
  ::setenv("TMPDIR", cartella.c_str(), 1);
}

}  // namespace qv::fuzz
