// A library that a host loads after a unit, whose destructor function calls back into the host:
// at the exit the loader runs it after the unit's own destructor functions.
extern "C" {
__attribute__((visibility("default"))) void (*late_exit_call)() = nullptr;
}

namespace {

__attribute__((destructor)) void CallTheHostBack() {
  if (late_exit_call) late_exit_call();
}

}  // namespace
