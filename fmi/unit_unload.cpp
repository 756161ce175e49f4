// The C++ runtime linked into a unit keeps an emergency pool for exceptions thrown when the heap
// is exhausted, allocated when the library is loaded and never given back by the runtime itself.
// A host that loads and unloads a unit for every run of a sweep would lose it each time: it goes
// back when the library is unloaded (or the process ends). Each loaded copy of a unit has a pool
// and a release of its own.

namespace __gnu_cxx {
void __freeres();  // the runtime's release of the pool
}  // namespace __gnu_cxx

namespace {

// The lowest priority runs last of the library's destructors, after its static objects are
// destroyed, which might still throw and catch.
__attribute__((destructor(101))) void ReleaseRuntimeAtUnload() { __gnu_cxx::__freeres(); }

}  // namespace
