/*
 * Runs a test script with the configured interpreter, reads all its output, then splits it into
 * lines and stores the text after each line's first tab under the text before it; a repeated key
 * keeps its last value.
 */
#pragma once
// The lines an independent script prints, "<case>\t<expected JSON>", keyed by their case.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace qv::varco::test {

inline std::map<std::string, std::string> script_lines(const std::string& script) {
  std::map<std::string, std::string> righe;
  FILE* uscita = popen((std::string(QV_PYTHON) + " " + QV_VARCO_TESTS + "/" + script).c_str(), "r");
  // A pipe that cannot open gives an empty map, which the caller's size check catches.
  if (!uscita) return righe;
  std::string testo;
  char blocco[4096];
  while (std::size_t n = std::fread(blocco, 1, sizeof blocco, uscita)) testo.append(blocco, n);
  // A nonzero exit fails the running test, yet the lines already printed are still returned.
  EXPECT_EQ(pclose(uscita), 0);
  std::size_t inizio = 0;
  while (inizio < testo.size()) {
    auto fine = testo.find('\n', inizio);
    auto riga = testo.substr(inizio, fine - inizio);
    auto tab = riga.find('\t');
    righe[riga.substr(0, tab)] = riga.substr(tab + 1);
    inizio = fine + 1;
  }
  return righe;
}

}  // namespace qv::varco::test
