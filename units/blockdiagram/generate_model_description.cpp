// Writes Ostrand's modelDescription.xml to the path given as the only argument.
#include "model_description.h"
#include "model_description_file.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <modelDescription.xml>\n", argv[0]);
    return 2;
  }
  const std::string xml = BuildBlockModelDescription();
  if (xml.empty()) {
    std::fprintf(stderr, "%s: the model cannot be created\n", argv[0]);
    return 1;
  }
  return WriteModelDescriptionFile(argv[1], xml);
}
