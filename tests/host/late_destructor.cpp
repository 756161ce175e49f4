// A library whose destructor function calls back into the host. At the exit the loader runs the
// destructor functions in the order the libraries were loaded: loaded after a unit, this one runs
// after the unit's own; loaded before it, just before them.
extern "C" {
__attribute__((visibility("default"))) void (*late_exit_call)() = nullptr;
}

namespace {

__attribute__((destructor)) void CallTheHostBack() {
  if (late_exit_call) late_exit_call();
}

}  // namespace
