// Writes a modelling-tool unit's modelDescription.xml to the path given as the only
// argument; linked with the unit's table and generated model.
#include <cstdio>
#include <string>

#include "model_description.h"
#include "model_description_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <modelDescription.xml>\n", argv[0]);
    return 2;
  }
  std::string error;
  const std::string xml = BuildCosimModelDescription(&error);
  if (xml.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return WriteModelDescriptionFile(argv[1], xml);
}
