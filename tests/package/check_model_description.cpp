// Checks model descriptions against the FMI 2.0 rules a strict master applies: each argument is
// a packaged unit (.fmu) or a modelDescription.xml. Prints every finding; exits with 1 when
// there is one, 2 when a file cannot be read.
#include <cstdio>
#include <exception>
#include <string>

#include "description_rules.h"
#include "model_description_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <unit.fmu | modelDescription.xml>...\n", argv[0]);
    return 2;
  }
  int result = 0;
  for (int k = 1; k < argc; ++k) {
    try {
      const auto findings = descriptionrules::Findings(
          mdreader::ParseModelDescription(mdreader::ReadModelDescription(argv[k])));
      std::printf("%s: %zu findings\n", argv[k], findings.size());
      for (const std::string& finding : findings) std::printf("  %s\n", finding.c_str());
      if (!findings.empty() && result == 0) result = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      result = 2;
    }
  }
  return result;
}
