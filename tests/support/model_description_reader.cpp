/*
 * Streams a model description through Expat into records, and fetches that text from a plain file
 * or out of a zip archive. Start and End share a stack of open element names, whose top tells
 * Start which record an element belongs to. A parse error is returned in the result beside
 * whatever was read before it, while a failure to read the text throws.
 */
#include "model_description_reader.h"

#include <expat.h>

#include <cstdio>
#include <stdexcept>

namespace mdreader {

namespace {

// Expat hands the handlers one user pointer, so the parser travels in here too: Start needs it for
// line numbers.
struct ReadState {
  XML_Parser parser = nullptr;
  ModelDescription* md = nullptr;
  std::vector<std::string> open;  // the elements enclosing the current one
};

bool IsTypeElement(const std::string& element) {
  return element == "Real" || element == "Integer" || element == "Boolean" || element == "String" ||
         element == "Enumeration";
}

void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* s = static_cast<ReadState*>(data);
  ModelDescription& md = *s->md;
  Attributes a;
  // Expat lists names and values alternately and ends the list with a null name, hence the step of
  // two.
  for (int i = 0; attributes[i]; i += 2) a[attributes[i]] = attributes[i + 1];
  const std::string element = name;
  const std::string parent = s->open.empty() ? "" : s->open.back();
  const int line = static_cast<int>(XML_GetCurrentLineNumber(s->parser));
  if (element == "fmiModelDescription" && parent.empty()) {
    md.root = a;
  } else if (parent == "fmiModelDescription") {
    md.rootElements.push_back(element);
    if (element == "CoSimulation") {
      md.coSimulation = a;
      md.hasCoSimulation = true;
    } else if (element == "ModelExchange") {
      md.modelExchange = a;
      md.hasModelExchange = true;
    } else if (element == "DefaultExperiment") {
      md.defaultExperiment = a;
    } else if (element == "ModelStructure") {
      md.hasModelStructure = true;
    }
  } else if (element == "ScalarVariable" && parent == "ModelVariables") {
    md.variables.push_back({a, "", {}, 0, line});
  } else if (IsTypeElement(element) && parent == "ScalarVariable") {
    ScalarVariable& v = md.variables.back();
    // The first type element sets the type; further ones just raise the count, so Real then
    // Integer leaves "Real" and 2.
    if (v.typeElements++ == 0) {
      v.type = element;
      v.typeAttributes = a;
    }
  } else if (parent == "ModelStructure") {
    md.structureElements.push_back(element);
    // The bare look-up creates an empty list, so a list without entries still counts as present.
    md.structure[element];
  } else if (element == "Unknown" && s->open.size() >= 2 &&
             s->open[s->open.size() - 2] == "ModelStructure") {
    md.structure[parent].push_back({a, line});
  }
  // Pushed last, so that the top of the stack is the parent while the element is handled.
  s->open.push_back(element);
}

void End(void* data, const XML_Char*) { static_cast<ReadState*>(data)->open.pop_back(); }

}  // namespace

std::string Get(const Attributes& attributes, const std::string& name,
                const std::string& fallback) {
  const auto it = attributes.find(name);
  return it == attributes.end() ? fallback : it->second;
}

ModelDescription ParseModelDescription(const std::string& xml) {
  ModelDescription md;
  ReadState s;
  s.md = &md;
  s.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, Start, End);
  // The final 1 marks this as the whole document, so an element left open is an error too.
  if (XML_Parse(s.parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR)
    md.error = std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(s.parser));
  XML_ParserFree(s.parser);
  return md;
}

std::string ReadModelDescription(const std::string& path) {
  const bool archive = path.size() > 4 && path.compare(path.size() - 4, 4, ".fmu") == 0;
  std::FILE* in = archive ? popen(("unzip -p '" + path + "' modelDescription.xml").c_str(), "r")
                          : std::fopen(path.c_str(), "rb");
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  // A missing archive entry shows up here, as unzip's exit status: popen succeeds once the shell
  // starts.
  const int closed = archive ? pclose(in) : std::fclose(in);
  if (closed != 0 || text.empty()) throw std::runtime_error("no model description in " + path);
  return text;
}

}  // namespace mdreader
