// Writes Ostrand's modelDescription.xml to the path given as the only argument.
#include "model_description.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <modelDescription.xml>\n", argv[0]);
        return 2;
    }
    const std::string xml = BuildBlockModelDescription();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(xml.data(), 1, xml.size(), out) == xml.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
