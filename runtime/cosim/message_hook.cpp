/*
 * Turns each printed runtime message into a call of one instance's logger. The registered
 * instances form a list shared by the whole process; the callback picks one from it, formats the
 * text, makes it fit for an FMI logger and passes it on.
 */
#include "message_hook.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "component_instance.h"
#include "korsystem.h"
#include "text_convert.h"
#include "unit_environment.h"
#include "unit_kept.h"

namespace {

// Kept until the library goes: a host may free its instances from its own exit-time code.
std::vector<ComponentInstance*>& Routes() {
  static UnitKept<std::vector<ComponentInstance*>> routes;
  return *routes;
}

// Falls back to the instance registered first, so null comes back only when the list is empty.
ComponentInstance* RouteForCurrentSystem() {
  std::vector<ComponentInstance*>& routes = Routes();
  if (routes.empty()) return nullptr;
  GlobalSystem* current = GetGlobalSystem();
  for (ComponentInstance* instance : routes)
    if (instance->system && instance->system == current) return instance;
  return routes.front();
}

}  // namespace

int ModelMessageToLogger(FILE* stream, const char* format, va_list args) {
  ComponentInstance* instance = RouteForCurrentSystem();
  if (!instance || !format) return 0;
  bool standardOutput = stream == stdout;
  if (standardOutput && !instance->loggingOn) return 0;
  char text[kModelMessageSize];
  int formatted = std::vsnprintf(text, sizeof text, format, args);
  if (formatted < 0) return 0;
  // An FMI logger reads # as the start of a variable reference, so literal ones are escaped.
  // Percent signs need no such care, as the text is passed as an argument of "%s".
  EscapeHashCharacters(text, sizeof text);
  // Freed also when the host ends the thread inside its logger (pthread_cancel, pthread_exit).
  const std::unique_ptr<char, void (*)(void*)> utf8(Latin1ToUtf8(text), std::free);
  if (!utf8) return 0;
  {
    HostCall host;
    instance->logger(instance->environment, instance->name, standardOutput ? fmi2OK : fmi2Warning,
                     "model", "%s", utf8.get());
  }
  // vsnprintf reports the uncut length: a message of 20000 characters returns 16383 here.
  return std::min(formatted, static_cast<int>(sizeof text) - 1);
}

int SetModelMessageHook(PrintCallback function) {
  SetPrintCallback(function);
  return 0;
}

void RegisterMessageInstance(ComponentInstance* instance) {
  std::vector<ComponentInstance*>& routes = Routes();
  // Null and repeated registrations are ignored, so one removal is enough.
  if (!instance || std::find(routes.begin(), routes.end(), instance) != routes.end()) return;
  routes.push_back(instance);
  instance->messageRouteRegistered = 1;
}

void UnregisterMessageInstance(ComponentInstance* instance) {
  std::vector<ComponentInstance*>& routes = Routes();
  // An instance that is not in the list leaves it unchanged.
  routes.erase(std::remove(routes.begin(), routes.end(), instance), routes.end());
  if (instance) instance->messageRouteRegistered = 0;
}

int MessageInstanceCount() { return static_cast<int>(Routes().size()); }
