// Writes the built-in saturation tables of the two-phase library into a directory:
//   tpf_satgen <directory> [kind n]
// makes every table (or the one named) with the library's own equations; --computed writes
// the computed rows also where the documentation quotes a row.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "korcore.h"
#include "tpf_satgen.h"
#include "twophase.h"

int main(int argc, char** argv) {
  const bool computed = argc > 1 && std::string(argv[argc - 1]) == "--computed";
  if (computed) --argc;
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: tpf_satgen <directory> [kind n] [--computed]\n");
    return 2;
  }
  GlobalSystem* system = InitGlobalSystem(1, 1, 1, 1);
  SetGlobalSystem(system);
  int failures = 0;
  KorGuard([&] {
    tpf_init_globals();
    for (const TpfSatGrid& g : TpfSatGrids()) {
      if (argc == 4 && (g.kind != std::atoi(argv[2]) || g.n != std::atoi(argv[3]))) continue;
      const std::string path = std::string(argv[1]) + "/" + TpfSatTableFile(g);
      try {
        const std::string text = TpfFormatSatTable(TpfGenerateSatTable(g, !computed));
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) throw std::runtime_error("cannot write " + path);
        std::fputs(text.c_str(), out);
        std::fclose(out);
        std::printf("%s\n", path.c_str());
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        ++failures;
      }
    }
  });
  return failures == 0 ? 0 : 1;
}
