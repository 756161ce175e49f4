// Writes the generated sources of the powertrain model into a folder of the build tree:
//   torkvale_generate <description folder> <data folder> <output folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "emit_model.h"
#include "jacobian_columns.h"
#include "model_description.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <description folder> <data folder> <output folder>\n", argv[0]);
    return 2;
  }
  try {
    powertrain::Model model = powertrain::ReadModel(argv[1], argv[2]);
    auto sources = powertrain::EmitModel(model);
    sources["torkvale_jacobian.cpp"] =
        powertrain::EmitJacobianColumns(model, powertrain::PlanJacobianColumns(model));
    for (const auto& [name, text] : sources) {
      std::string path = std::string(argv[3]) + "/" + name;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
      }
    }
  } catch (const powertrain::DescriptionError& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
