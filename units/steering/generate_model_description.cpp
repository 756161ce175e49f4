// Writes Quellmark's modelDescription.xml, from the model's own tables, to the path given as
// the only argument.
#include <cstdio>
#include <fstream>

#include "nuv_model_description.h"
#include "steering_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <modelDescription.xml>\n", argv[0]);
    return 2;
  }
  const NUV_ModelDescriptionInfo info = {
      NUV_SteeringModelIdentifier(), NUV_SteeringModelIdentifier(),
      "Rack-and-pinion steering: steering torque and rack position from steering angle and rack force",
      "Quellmark model generator", "1.0"};
  std::ofstream out(argv[1], std::ios::binary);
  out << NUV_BuildModelDescription(NUV_TheUnitModel, info);
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write the model description\n", argv[1]);
    return 1;
  }
  return 0;
}
