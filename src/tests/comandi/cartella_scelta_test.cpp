// The data folder reached by another path than its own, a bind mount, in a save dialog's answer or a
// file picked to send: met as the folder is, so that nothing written there takes the place of the
// program's files and none of them leaves as an attachment. The mount is made in a mount namespace
// of a child process of its own, which the test's process and the machine never see.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comandi/cartella_scelta.hpp"
#include "media/scelte.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

bool write_to(const char* file, const std::string& testo) {
  const int fd = open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fatto = write(fd, testo.data(), testo.size()) == static_cast<ssize_t>(testo.size());
  close(fd);
  return fatto;
}

// A mount namespace of this process's own: as root at once, otherwise as root of a user namespace.
bool own_mount_namespace() {
  if (unshare(CLONE_NEWNS) != 0) {
    const auto uid = getuid();
    const auto gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_to("/proc/self/setgroups", "deny") ||
        !write_to("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_to("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST(CartellaScelta, TheDataFolderThroughABindMountIsRefusedForASaveAndASend) {
  test::Cartella base;
  const auto percorsi = Percorsi::data_folder_layout(base.path() / "dati");
  const auto altra_via = base.path() / "fuori" / "altra-via";
  fs::create_directories(percorsi.cartella / "media");
  fs::create_directories(altra_via);
  std::ofstream(percorsi.chiave_avvolta) << "la chiave avvolta";
  const auto scelte = new_scelte({percorsi.cartella}, std::make_shared<esecuzione::OrologioVirtuale>());
  EXPECT_EXIT(
      {
        if (!own_mount_namespace() || mount(percorsi.cartella.c_str(), altra_via.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          std::perror("the bind mount");
          std::_Exit(3);
        }
        std::vector<std::string> sbagliati;
        const auto salva = [&](const fs::path& scelto) {
          const auto cartella = checked_parent(scelto, percorsi);
          if (cartella || cartella.error() != "scegli una cartella fuori da Morvane") sbagliati.push_back("save " + scelto.string());
        };
        salva(altra_via / percorsi.chiave_avvolta.filename());
        salva(altra_via / "media" / "foto.jpg");
        salva(altra_via / "nuovo.qvx");
        const auto mandato = register_scelta(*scelte, altra_via / percorsi.chiave_avvolta.filename(), {});
        if (mandato || mandato.error() != "questo file sta fra i dati di Morvane e non si manda") sbagliati.push_back("send");
        // Beside the mount, outside the folder, is free.
        if (!checked_parent(base.path() / "fuori" / "nuovo.qvx", percorsi)) sbagliati.push_back("outside");
        for (const auto& s : sbagliati) std::fprintf(stderr, "not refused: %s\n", s.c_str());
        std::_Exit(sbagliati.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(fs::file_size(percorsi.chiave_avvolta), 17u);
}

}  // namespace
}  // namespace qv::desktop
