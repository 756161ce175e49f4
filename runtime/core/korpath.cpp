/*
 * Builds and edits path texts. ExpandPath replaces a circuit-name marker first and a leading
 * environment variable second, so the text produced by the marker may itself start with a
 * variable. Functions that produce a new text allocate it through KorStrdup and leave it to the
 * caller to free, while the base-name, directory, extension, normalizing and in-place functions
 * write into a buffer the caller supplies. No state is kept here between calls; circuit names and
 * directory are fetched when needed.
 */
#include "korpath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filenames.h"
#include "kormemory.h"
#include "kormessage.h"
#include "platform.h"

namespace {

constexpr char kFullCircuitMarker[] = "${full_circuit_name}";
constexpr char kCircuitMarker[] = "${circuit_name}";

// Run-file base names end in an underscore, which the markers do not carry.
std::string WithoutLastChar(const char* name) {
  std::string value = name ? name : "";
  if (!value.empty()) value.pop_back();
  return value;
}

char* NewText(const std::string& value, const char* where) {
  return KorStrdup(value.c_str(), where);
}

}  // namespace

void ExpandEnvVarInPath(const char* path, char** result) {
  *result = nullptr;
  if (!path || (path[0] != '$' && path[0] != '%')) return;
  if (std::strlen(path) > KOR_MAX_EXPANDED_PATH) {
    KorFprintf(stderr, "Filename '%s' too long (exceeds %d characters).\n", path,
               KOR_MAX_EXPANDED_PATH);
    KorFprintf(stderr, "Unable to interpret environment variable.\n");
    return;
  }
  std::string copy(path + 1);
  // With both separators present, the first could be a backslash that the search for '/' would
  // pass over, so the copy is unified. The swap is one for one, which keeps the separator index
  // valid for the original path, whose tail is appended unchanged.
  if (copy.find('\\') != std::string::npos && copy.find('/') != std::string::npos)
    for (char& c : copy)
      if (c == '\\') c = '/';
  size_t separator = copy.find('/');
  if (separator == std::string::npos) separator = copy.find('\\');
  // For "$KOR/lib" the separator is at 3 and the name is KOR; for "%KOR%/lib" it is at 4 and the
  // name is KOR% until the closing sign is dropped. Without a separator, substr takes the whole
  // text.
  std::string name = copy.substr(0, separator);
  // The '%' form closes the name with a second '%'.
  if (path[0] == '%' && !name.empty() && (separator != std::string::npos || name.back() == '%'))
    name.pop_back();
  const char* value = name.empty() ? nullptr : PlatformGetEnv(name.c_str());
  if (!value) {
    KorFprintf(stderr, "Cannot interpret path of file %s. %s is not a known ", path, name.c_str());
    KorFprintf(stderr, "environment variable.\n");
    return;
  }
  std::string expanded = value;
  if (separator != std::string::npos) expanded += path + 1 + separator;
  *result = NewText(expanded, "ExpandEnvVarInPath");
}

int ExpandCircuitNameInPath(const char* path, char** result) {
  *result = nullptr;
  if (!path) return 0;
  size_t fullLength = sizeof(kFullCircuitMarker) - 1;
  if (std::strncmp(path, kFullCircuitMarker, fullLength) == 0) {
    *result = NewText(WithoutLastChar(GetFullCircuitName()) + (path + fullLength),
                      "ExpandCircuitNameInPath");
    return 1;
  }
  // This marker may stand anywhere, and its first occurrence is replaced: with the circuit name
  // "run_", "out/${circuit_name}.log" becomes "out/run.log".
  if (const char* marker = std::strstr(path, kCircuitMarker)) {
    std::string value(path, static_cast<size_t>(marker - path));
    value += WithoutLastChar(GetCircuitName());
    value += marker + sizeof(kCircuitMarker) - 1;
    *result = NewText(value, "ExpandCircuitNameInPath");
    return 1;
  }
  return 0;
}

char* ExpandPath(const char* path) {
  if (!path) return nullptr;
  char* expanded = nullptr;
  char* marked = nullptr;
  if (ExpandCircuitNameInPath(path, &marked)) {
    ExpandEnvVarInPath(marked, &expanded);
    // Without a leading variable, or with an unknown one, the marker-expanded text is the result
    // and passes to the caller.
    if (!expanded) return marked;
    std::free(marked);
    return expanded;
  }
  ExpandEnvVarInPath(path, &expanded);
  return expanded ? expanded : KorStrdup(path, "ExpandPath");
}

int IsAbsolutePath(const char* path) {
  if (!path || !path[0]) return 0;
  if (path[0] == '\\' && path[1] == '\\') return 1;
  return path[1] == ':' ? 1 : 0;
}

char* MakeAbsolutePath(const char* path) {
  if (!path) return nullptr;
  const char* directory = GetCircuitDirectory();
  std::string value;
  // A leading '/' is already absolute on this platform.
  if (directory && std::strcmp(directory, ".") != 0 && !IsAbsolutePath(path) && path[0] != '/')
    value = std::string(directory) + "/" + path;
  else
    value = path;
  for (char& c : value)
    if (c == '\\') c = '/';
  return NewText(value, "MakeAbsolutePath");
}

char* GetFileBaseName(const char* path, char* buffer) {
  const char* slash = std::strrchr(path, '/');
  std::strcpy(buffer, slash ? slash + 1 : path);
  return buffer;
}

char* GetFileDirName(const char* path, char* buffer) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    std::strcpy(buffer, ".");
    return buffer;
  }
  size_t length = static_cast<size_t>(slash - path);
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  return buffer;
}

// Returns the length of the extension without its dot, or -1 when nothing was cut. For "a/b.txt"
// the length is 7 and the dot is at 3, so 7 - 1 - 3 gives 3. A dot at index 0 is not taken as an
// extension.
int CutExtension(char* path) {
  int length = static_cast<int>(std::strlen(path));
  for (int i = length - 1; i > 0; --i) {
    if (path[i] == '/') break;
    if (path[i] == '.') {
      path[i] = '\0';
      return length - 1 - i;
    }
  }
  return -1;
}

void NormalizePath(char* path) {
  if (!path) return;
  std::string p(path);
  for (size_t at; (at = p.rfind("//")) != std::string::npos;) p.erase(at, 1);
  for (size_t at; (at = p.rfind("/./")) != std::string::npos;) p.erase(at, 2);
  bool stopped = false;
  for (size_t k; (k = p.find("/..")) != std::string::npos;) {
    if (k == 0) {
      stopped = true;
      break;
    }
    // Removes the parent step together with the name before it: in "a/b/../c" k is 3 and m is 1,
    // so positions 2 to 6 go and "a/c" remains.
    size_t m = p.rfind('/', k - 1);
    size_t from = (m == std::string::npos) ? 0 : m + 1;
    size_t to = k + 3;
    if (to < p.size() && p[to] == '/') ++to;
    p.erase(from, to - from);
  }
  if (!stopped) {
    // Only a trailing "/." goes; a name that starts with a dot stays.
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.erase(p.size() - 2);
    if (p.size() >= 2 && p.back() == '/') p.pop_back();
  }
  std::memcpy(path, p.c_str(), p.size() + 1);
}

int ExpandEnvVarInPlace(char* buffer, size_t bufferSize) {
  if (!buffer || (!std::strchr(buffer, '$') && !std::strchr(buffer, '%')) || !buffer[0]) return 0;
  std::string rest(buffer + 1);
  size_t separator = rest.find_first_of("/\\");
  std::string name = rest.substr(0, separator);
  const char* value = name.empty() ? nullptr : PlatformGetEnv(name.c_str());
  if (!value) return 0;
  std::string expanded = value;
  if (separator != std::string::npos) expanded += rest.substr(separator);
  // The extra byte is the terminating null: a buffer of 8 bytes takes 7 characters, and a longer
  // text is refused before anything is written.
  if (expanded.size() + 1 > bufferSize) return 0;
  std::memcpy(buffer, expanded.c_str(), expanded.size() + 1);
  return 1;
}
