/*
 * Gives each input a file and a runtime system of its own to be read in. The scratch folder and
 * its units file are made once, by the first call that needs them, and an input overwrites the
 * last file of the same name. A run makes a new system current, calls the body under the guard,
 * then ends the run and frees the system. Where the file work here fails, the process aborts, as
 * it does on a broken check.
 */
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "koratexit.h"
#include "kormessage.h"
#include "korsystem.h"

namespace {

int Discard(FILE*, const char*, va_list) { return 0; }

// A short units file for the conversions of the readers, found through $KOR: loading the
// compiled-in one for every input would take most of the time of a run.
constexpr const char* kUnitsText =
    "#dimensionless [0,0,0,0,0,0,0]\nnull\n"
    "#length [1,0,0,0,0,0,0]\nm\nmm -> m *1.0e-3\n<km> -> m *1.0e3\nin -> m *0.0254\n"
    "#time [0,1,0,0,0,0,0]\ns\nmin -> s *60.0\nh -> s *3600.0\n"
    "#mass [0,0,1,0,0,0,0]\nkg\ng -> kg *1.0e-3\n"
    "#temperature [0,0,0,1,0,0,0]\nK\ndegC -> K *1+273.15\ndegF -> degC *5.0/9.0-160.0/9.0\n"
    "#pressure [-1,-2,1,0,0,0,0]\nPa\n<bar> -> Pa *1.0e5\nkPa -> Pa *1.0e3\n"
    "#absolute pressure [-1,-2,1,0,0,0,0]\nPaA\nPa -> PaA *1+1.013e5 => barA\n<barA> -> PaA *1.0e5\n"
    "#force [1,-2,1,0,0,0,0]\nN\nkN -> N *1.0e3\n"
    "#volumetric flow rate [3,-1,0,0,0,0,0]\nm**3/s\n<L/min> -> m**3/s *1.0e-3/60.0\n"
    "#angle [0,0,0,0,0,0,0]\nrad\ndegree -> rad *M_PI/180.0\n";

void WriteText(const std::string& path, const char* text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file || std::fputs(text, file) < 0 || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    // In memory where the machine offers it: every input is written and read many times.
    struct stat shm;
    std::string base = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    std::string name = base + "/korfuzz_XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it gets a writable copy with its own
    // terminator.
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string folder(pattern.data());
    std::string units = folder + "/units";
    if (mkdir(units.c_str(), 0700) != 0) {
      std::perror(units.c_str());
      std::abort();
    }
    WriteText(units + "/KOR.units", kUnitsText);
    // The last argument overwrites a KOR inherited from the environment, so the short units file
    // is found whatever the machine has set.
    setenv("KOR", units.c_str(), 1);
    return folder;
  }();
  return folder;
}

}  // namespace

std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = ScratchFolder() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  // An empty input skips the write and leaves an empty file. The close is checked as well, since
  // buffered bytes may fail to be written only then.
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

void FuzzRunGuarded(void (*body)(void* context), void* context) {
  SetPrintCallback(Discard);
  GlobalSystem* system = nullptr;
  // Without a system no body can run, so a stop during the creation or a null result aborts
  // instead of counting as an answer to the input.
  if (KorGuard([&] { system = InitGlobalSystem(3, 12, 3, 1); }) || !system) std::abort();
  SetGlobalSystem(system);
  ScratchFolder();  // and with it the units file
  int code = 0;
  KorRunGuarded(body, context, &code);
  // Each closing call has a guard of its own: a stop in the first still lets the second run and
  // the system be freed. The system stays current until both are done.
  KorGuard([] { KorcallAtEnd(0); });
  KorGuard([] { KorcallAtExit(); });
  FreeGlobalSystem(system);
  SetGlobalSystem(nullptr);
}

void FuzzFail(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: reader broke its promise: %s\n", file, line, condition);
  std::abort();
}

double FuzzTouch(const double* values, long long count) {
  double sum = 0;
  for (long long i = 0; i < count; ++i) sum += values[i];
  return sum;
}

double FuzzTouch(const int* values, long long count) {
  double sum = 0;
  for (long long i = 0; i < count; ++i) sum += values[i];
  return sum;
}

// Null entries are allowed and skipped. strlen runs to the terminator, so a text that lacks one is
// read past its end, where a sanitizer sees it.
size_t FuzzTouch(char* const* texts, long long count) {
  size_t length = 0;
  for (long long i = 0; i < count; ++i)
    if (texts[i]) length += std::strlen(texts[i]);
  return length;
}
