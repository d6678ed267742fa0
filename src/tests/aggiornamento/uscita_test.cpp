// The switch, the status and the exit step.

#include <gtest/gtest.h>

#include "prova_aggiornamenti.hpp"

namespace qv::desktop::test {
namespace {

const Bytes kInstallatore = to_bytes("MZ l'installatore della 1.2.3");

// The client, the executor and the clock stay unset, since the switch, the status and the exit
// step are used here without them.
struct InAttesa : Aggiornabile {
  ServiziAggiornamenti servizi = servizi_per("aggiornamenti.example");

  // Puts an update in place as a finished cycle would. The signature is a real one because the
  // exit step verifies again before installing.
  void verificato() {
    const auto firma = produttore.firma(kInstallatore, "file:Morvane_1.2.3_x64-setup.exe");
    pronto->store({{"1.2.3", "https://aggiornamenti.example/Morvane_1.2.3_x64-setup.exe", firma, std::nullopt, std::nullopt},
                   kInstallatore});
  }
};

TEST(UscitaAggiornamenti, SwitchedOffNothingIsInstalled) {
  InAttesa a;
  a.verificato();
  ASSERT_TRUE(set_updates_enabled(*a.pronto, false));
  // The switch is a file: while it exists updates are off, and removing it turns them on.
  EXPECT_EQ(read_text(a.pronto->file_spento), "spenti dalla persona\n");
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_TRUE(a.installatore->avviati.empty());
  // The switch dropped the update: turned on again, the exit still has nothing.
  ASSERT_TRUE(set_updates_enabled(*a.pronto, true));
  EXPECT_FALSE(std::filesystem::exists(a.pronto->file_spento));
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_TRUE(a.installatore->avviati.empty());
}

TEST(UscitaAggiornamenti, SwitchFileWrittenByAnotherRunCountsAtExit) {
  InAttesa a;
  a.verificato();
  // The update is still held in memory and set_updates_enabled was not called here, so the exit
  // step has to look at the disk. The content "altro" shows that the file's presence counts and
  // not its text.
  write_file(a.pronto->file_spento, to_bytes("altro"));
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_TRUE(a.installatore->avviati.empty());
  // Switching off replaces whatever text the file had with the usual one.
  ASSERT_TRUE(set_updates_enabled(*a.pronto, false));
  EXPECT_EQ(read_text(a.pronto->file_spento), "spenti dalla persona\n");
}

TEST(UscitaAggiornamenti, SwitchOnWithoutTheFileAndFailures) {
  InAttesa a;
  // With no file to remove, switching on still succeeds.
  EXPECT_TRUE(set_updates_enabled(*a.pronto, true));
  // The folder "manca" does not exist, so the switch file cannot be written there. The call must
  // report this and not claim that updates are off.
  AggiornamentoPronto senza_cartella(a.cartella.path() / "manca" / std::string(kFileSpento));
  const auto senza = set_updates_enabled(senza_cartella, false);
  ASSERT_FALSE(senza);
  EXPECT_TRUE(senza.error().starts_with("aggiornamenti: cartella dei dati ")) << senza.error();
  // The ending is the system's own wording for a missing path, passed on unchanged.
  EXPECT_TRUE(senza.error().ends_with(": No such file or directory")) << senza.error();
  // What stands at the switch's name is the program's own: a folder there goes with its entries.
  std::filesystem::create_directories(a.pronto->file_spento / "dentro");
  // The folder has an entry inside, so removing a single empty directory would not be enough.
  EXPECT_TRUE(set_updates_enabled(*a.pronto, true));
  EXPECT_FALSE(std::filesystem::exists(a.pronto->file_spento));
}

TEST(UscitaAggiornamenti, ShutdownDropsTheUpdate) {
  InAttesa a;
  a.verificato();
  // The system is going down, so no installer may start. The update is taken out all the same, as
  // the empty take() below shows.
  a.installatore->spegnimento = true;
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_TRUE(a.installatore->avviati.empty());
  EXPECT_FALSE(a.pronto->take());
}

TEST(UscitaAggiornamenti, InstallFailuresGoToStandardError) {
  InAttesa a;
  a.verificato();
  a.installatore->guasto = "l'installatore non parte";
  // Capture has to begin before the exit step, whose message goes straight to the stream.
  testing::internal::CaptureStderr();
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "morvane: l'aggiornamento non si installa: l'installatore non parte\n");
  // The failure is reported on standard error alone and the log stays empty.
  EXPECT_TRUE(a.righe->tutte().empty());

  // Bytes changed in memory fail the second check, and no installer is started.
  a.installatore->guasto.reset();
  // InstallatoreDiProva notes a start before it returns guasto, so the failed attempt above is in
  // the list. Without clearing it the later checks for an empty list would fail.
  a.installatore->avviati.clear();
  a.verificato();
  auto verificato = *a.pronto->take();
  // One more byte after the signed ones is enough: the signature kept with the update no longer
  // matches, although it held when the update was stored.
  verificato.installatore.push_back(0);
  a.pronto->store(std::move(verificato));
  testing::internal::CaptureStderr();
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "morvane: l'aggiornamento non si installa: firma non valida\n");
  EXPECT_TRUE(a.installatore->avviati.empty());

  // Our stand-in starts nothing and says so.
  a.verificato();
  a.servizi.installatore = std::make_shared<InstallatoreSostituto>();
  testing::internal::CaptureStderr();
  install_pending_update(a.servizi, a.pronto.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "morvane: l'aggiornamento non si installa: Morvane_1.2.3_x64-setup.exe e' un installatore per Windows: su "
            "questo sistema non parte\n");
  // Without any pending update object the exit step must simply return; getting past this call is
  // the whole check.
  install_pending_update(a.servizi, nullptr);
}

TEST(UscitaAggiornamenti, StatusAndLaxSettings) {
  InAttesa a;
  // The first value follows the switch, the second says whether the settings allow updates at all.
  // The cases below move them separately.
  EXPECT_EQ(updates_status(a.servizi, *a.pronto), (StatoAggiornamenti{true, true}));
  ASSERT_TRUE(set_updates_enabled(*a.pronto, false));
  EXPECT_EQ(updates_status(a.servizi, *a.pronto), (StatoAggiornamenti{false, true}));

  // Works on a copy of the settings object and adds one entry, so the key and the host stay valid
  // and the refusal can only come from the added name.
  auto impostazioni = *a.servizi.impostazioni->get_if<protocol::json::Value::Object>();
  impostazioni.push_back({"dangerousInsecureTransportProtocol", protocol::json::Value{true}});
  a.servizi.impostazioni = protocol::json::Value{std::move(impostazioni)};
  EXPECT_EQ(updates_status(a.servizi, *a.pronto), (StatoAggiornamenti{false, false}));
  // Refused settings end here with a line in the log. No task is started, which also means the
  // unset executor and client are not used.
  start_updater(a.servizi, a.pronto);
  EXPECT_EQ(a.righe->tutte(), std::vector<std::string>{
                                  "aggiornamenti spenti: dangerousInsecureTransportProtocol non e' ammessa in una build "
                                  "di rilascio"});

  // No settings at all is a separate case with a reason of its own, and the status reads the same
  // as for refused settings.
  a.servizi.impostazioni.reset();
  EXPECT_EQ(updates_status(a.servizi, *a.pronto), (StatoAggiornamenti{false, false}));
  start_updater(a.servizi, a.pronto);
  EXPECT_EQ(a.righe->tutte().back(), "aggiornamenti spenti: chiave pubblica non ancora generata");
}

}  // namespace
}  // namespace qv::desktop::test
