// A whole account, seeded straight into the store of Anna's first device, leaves it as an archive
// of each purpose and enters her later devices: one through the chosen backup file, once and only
// once, the other through the history her first device sends it. Each ends with the same
// contacts, messages, groups, votes and files but for what an import is meant to change; the one
// that chose the backup also with her photo, who sees it and her door.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kPassphrase = "cavallo batteria graffetta";

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string riga; std::getline(in, riga);) out.push_back(riga);
  return out;
}

std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace(e.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return out;
}

// What differs between two listings, by name; empty when they are equal. Never the bytes: the
// files are megabytes long.
std::string file_differences(const std::map<std::string, std::string>& expected,
                             const std::map<std::string, std::string>& got) {
  std::string out;
  for (const auto& [nome, dati] : expected) {
    auto it = got.find(nome);
    if (it == got.end()) out += " missing:" + nome;
    else if (it->second != dati) out += " changed:" + nome;
  }
  for (const auto& [nome, dati] : got) {
    if (!expected.contains(nome)) out += fmt::format(" extra:{}({} bytes)", nome, dati.size());
  }
  return out;
}

// The lines only one side has, a few of each from a little before where each first differs from
// its closest line on the other side, for a failure's message.
std::string differences(std::vector<std::string> expected, std::vector<std::string> got) {
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::string out = fmt::format("{} lines missing, {} extra\n", missing.size(), extra.size());
  const auto from_difference = [](const std::string& riga, const std::vector<std::string>& others) {
    std::size_t common = 0;
    for (const auto& o : others) {
      const auto at = std::mismatch(riga.begin(), riga.end(), o.begin(), o.end()).first;
      common = std::max(common, static_cast<std::size_t>(at - riga.begin()));
    }
    const std::size_t from = common > 80 ? common - 80 : 0;
    return riga.substr(0, 40) + " ..." + riga.substr(from, 400);
  };
  for (std::size_t i = 0; i < std::min<std::size_t>(3, missing.size()); ++i)
    out += "- " + from_difference(missing[i], extra) + "\n";
  for (std::size_t i = 0; i < std::min<std::size_t>(3, extra.size()); ++i)
    out += "+ " + from_difference(extra[i], missing) + "\n";
  return out;
}

void replace_all(std::string& riga, std::string_view da, std::string_view a) {
  for (std::size_t at = riga.find(da); at != std::string::npos; at = riga.find(da, at + a.size()))
    riga.replace(at, da.size(), a);
}

// "scade=<ms>" becomes "scade=-".
void drop_expiry(std::string& riga) {
  const std::size_t at = riga.find("scade=");
  if (at == std::string::npos) return;
  const std::size_t from = at + 6;
  std::size_t to = from;
  while (to < riga.size() && riga[to] >= '0' && riga[to] <= '9') ++to;
  if (to > from) riga.replace(from, to - from, "-");
}

// A group's record keeps when this device came into it and since when it remembers it: each
// device stamps its own, so they are left out of the comparison.
std::vector<std::string> without_device_stamps(std::vector<std::string> righe) {
  for (auto& riga : righe) {
    if (!riga.starts_with("gruppo ")) continue;
    for (std::string_view campo : {",\"memoria_dal_ms\":", ",\"dentro_dal_ms\":"}) {
      const std::size_t at = riga.find(campo);
      if (at == std::string::npos) continue;
      const std::size_t end = riga.find_first_of(",}", at + campo.size());
      riga.erase(at, end - at);
    }
  }
  return righe;
}

// The seeded store as a device that imported its history holds it: the chat kept out of backups
// is not there, a send still under way became unsent, an expiry is not carried, and what described
// the exporting device's place in each group is reset.
std::vector<std::string> as_imported(const std::vector<std::string>& seeded, const std::string& hidden,
                                     bool from_sibling) {
  std::vector<std::string> out;
  for (std::string riga : seeded) {
    if (riga.find(hidden) != std::string::npos) continue;
    replace_all(riga, " in_invio ", " non_inviato ");
    drop_expiry(riga);
    if (riga.starts_with("gruppo ")) {
      replace_all(riga, "\"io_amministro\":true", "\"io_amministro\":false");
      replace_all(riga, "\"da_riammettere\":false", "\"da_riammettere\":true");
      // A group that came with a history is marked so; the mark is written only when set.
      if (from_sibling && riga.ends_with("}")) riga.insert(riga.size() - 1, ",\"dal_collegamento\":true");
    }
    out.push_back(std::move(riga));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct ArchivioSeminato : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  const std::string anna = servizio.crea_account("anna");
  Guidato a1{servizio, cartella.path / "a1"};
  Guidato a2{servizio, cartella.path / "a2"};
  Guidato a3{servizio, cartella.path / "a3"};

  std::vector<std::string> photo(Guidato& g, const std::string& name) {
    const fs::path file = cartella.path / (name + ".txt");
    g.fai("fotografia " + file.string());
    return without_device_stamps(lines_of(file));
  }
  std::string archive(const std::string& name) const { return (cartella.path / (name + ".qvx")).string(); }
};

TEST_F(ArchivioSeminato, ASeededAccountEntersTwoLaterDevicesWholeAndOnce) {
  a1.collega(servizio, "anna");
  EXPECT_EQ(a1.fai("semina"), "contatti=20 messaggi=10000 messaggi_di_gruppo=600 allegati=40");
  const auto seeded = photo(a1, "seminato");
  // Ten thousand rows of one-to-one history, six hundred of the groups', twenty contacts, three
  // groups, and the own profile.
  ASSERT_EQ(seeded.size(), 10'000u + 600u + 20u + 3u + 1u);
  const auto own_profile =
      std::find_if(seeded.begin(), seeded.end(), [](const std::string& r) { return r.starts_with("profilo "); });
  ASSERT_NE(own_profile, seeded.end());
  ASSERT_TRUE(own_profile->ends_with(" chi=nessuno porte=porta-seminata")) << *own_profile;
  ASSERT_FALSE(own_profile->starts_with("profilo foto=- ")) << *own_profile;
  // The contact whose chat stays out of backups, the 19th as the seeder numbers them.
  const std::string hidden = anna.substr(0, anna.size() - 12) + fmt::format("{:012}", 19);
  const auto media_a1 = files_in(cartella.path / "a1" / "media");
  ASSERT_EQ(media_a1.size(), 40u);

  // Every purpose sealed; clear only where an archive carries no key.
  struct Scopo {
    std::string nome;
    bool anche_in_chiaro;
  };
  for (const Scopo& s : {Scopo{"backup", false}, Scopo{"device_transfer", false}, Scopo{"gdpr_portability", true},
                         Scopo{"compliance", true}}) {
    const std::string sigillato = a1.fai("esporta " + s.nome + " " + archive(s.nome) + " " + kPassphrase);
    EXPECT_TRUE(sigillato.starts_with("frame=")) << s.nome << ": " << sigillato;
    const std::string chiaro = a1.chiedi("esporta " + s.nome + " " + archive(s.nome + "-chiaro"));
    EXPECT_EQ(chiaro.starts_with("ok esporta frame="), s.anche_in_chiaro) << s.nome << ": " << chiaro;
    EXPECT_EQ(fs::exists(archive(s.nome + "-chiaro")), s.anche_in_chiaro) << s.nome;
  }
  // Debian's own CBOR, Argon2 and NaCl modules open each artefact and hold it to the writer's rules.
  {
    std::string command = fmt::format("/usr/bin/python3 {} '{}'", QV_ORACOLO_ARCHIVIO, kPassphrase);
    for (const std::string nome : {"backup", "device_transfer", "gdpr_portability", "compliance", "gdpr_portability-chiaro",
                                   "compliance-chiaro"}) {
      command += " " + archive(nome);
    }
    FILE* oracolo = popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(oracolo, nullptr);
    std::string detto;
    for (char pezzo[4096]; std::fgets(pezzo, sizeof pezzo, oracolo) != nullptr;) detto += pezzo;
    EXPECT_EQ(pclose(oracolo), 0) << detto;
    // It reads the photo, who sees it and the door in the backup and in the transfer, as the store
    // holds them.
    const std::string letta = ": " + *own_profile + "\n";
    std::size_t letti = 0;
    for (auto at = detto.find(letta); at != std::string::npos; at = detto.find(letta, at + 1)) ++letti;
    EXPECT_EQ(letti, 2u) << *own_profile << "\n" << detto;
  }
  const auto a1_after = photo(a1, "dopo-le-esportazioni");
  EXPECT_EQ(a1_after, seeded) << differences(seeded, a1_after);

  a2.collega(servizio, "anna");
  const std::string importato = a2.fai("importa " + archive("backup") + " " + kPassphrase);
  EXPECT_EQ(importato, "contatti=19 messaggi=9474 gruppi=3 messaggi_di_gruppo=600 allegati=40");
  const auto backup_expected = as_imported(seeded, hidden, false);
  const auto a2_photo = photo(a2, "importato");
  EXPECT_EQ(a2_photo, backup_expected) << differences(backup_expected, a2_photo);
  EXPECT_EQ(file_differences(media_a1, files_in(cartella.path / "a2" / "media")), "");

  // Again: nothing is added. A message is known by its uid, a system row, which has none, by its
  // conversation, time and content.
  EXPECT_EQ(a2.fai("importa " + archive("backup") + " " + kPassphrase),
            "contatti=0 messaggi=0 gruppi=0 messaggi_di_gruppo=0 allegati=0");
  const auto a2_again = photo(a2, "importato-ancora");
  EXPECT_EQ(a2_again, a2_photo) << differences(a2_photo, a2_again);
  // Archives that carry no key are refused, sealed or clear.
  for (const std::string nome : {"gdpr_portability", "gdpr_portability-chiaro", "compliance", "compliance-chiaro"}) {
    const std::string risposta =
        a2.chiedi("importa " + archive(nome) + (nome.ends_with("chiaro") ? "" : " " + kPassphrase));
    EXPECT_TRUE(risposta.starts_with("errore importa backup_senza_le_chiavi")) << nome << ": " << risposta;
  }
  EXPECT_EQ(photo(a2, "rifiutati"), a2_again);
  EXPECT_EQ(file_differences(media_a1, files_in(cartella.path / "a2" / "media")), "");

  // The history is past what a device takes in memory: it arrives through a file.
  EXPECT_GT(fs::file_size(archive("device_transfer")), 16'777'216u);
  a3.collega(servizio, "anna");
  a1.chiudi();
  a1.riapri();
  a1.avvia();
  const std::string mandata = a1.fai("trasferisci");
  EXPECT_TRUE(mandata.starts_with("frame=")) << mandata;
  const auto ricevuta = a3.evento("cronologia_ricevuta");
  ASSERT_TRUE(ricevuta);
  EXPECT_NE(ricevuta->find("messaggi=9474"), std::string::npos) << *ricevuta;
  // The address book the first device sends a device linked after a severance carries the
  // severance alone, held there as destroyed since that device has no conversation to keep; and
  // a history passes over a counterpart the device holds as severed. The later device holds the
  // same severance, destroyed, and no contact for it.
  const std::string severed = anna.substr(0, anna.size() - 12) + fmt::format("{:012}", 20);
  // The own photo and first-contact state come only with an archive the user chooses. What the
  // later device holds of them follows the devices' own profile sync, which runs beside the
  // history: its profile line is left out of this comparison.
  auto sibling_expected = as_imported(seeded, hidden, true);
  std::erase_if(sibling_expected, [](const std::string& r) { return r.starts_with("profilo "); });
  const auto contact_line = std::find_if(sibling_expected.begin(), sibling_expected.end(),
                                         [&](const std::string& r) { return r.starts_with("contatto " + severed + " "); });
  ASSERT_NE(contact_line, sibling_expected.end());
  const std::size_t reciso_at = contact_line->find(" reciso=");
  ASSERT_NE(reciso_at, std::string::npos);
  const std::string severance = contact_line->substr(reciso_at + 8, contact_line->find(' ', reciso_at + 1) - reciso_at - 8);
  ASSERT_TRUE(severance.ends_with("/0")) << severance;
  *contact_line = "reciso " + severed + " " + severance.substr(0, severance.size() - 1) + "1";
  std::sort(sibling_expected.begin(), sibling_expected.end());
  auto a3_photo = photo(a3, "trasferito");
  std::erase_if(a3_photo, [](const std::string& r) { return r.starts_with("profilo "); });
  EXPECT_EQ(a3_photo, sibling_expected) << differences(sibling_expected, a3_photo);
  EXPECT_EQ(file_differences(media_a1, files_in(cartella.path / "a3" / "media")), "");
}

}  // namespace
}  // namespace qv::e2e
