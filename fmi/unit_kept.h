// What a unit keeps for the whole process from call to call (its lists of live instances, the
// message routes, work areas and line buffers) lasts until the library goes.
//
// The C++ runtime destroys a static object at the process's exit among the exit functions, in
// the reverse order of their registration: before the exit-time code of a host that registered
// its own earlier, before it loaded the unit (a master that keeps its instances in a global and
// steps or frees them from its destructor). An export called there would work on destroyed
// containers. A kept record is never destroyed by the runtime: the library's destructor function
// gives its storage back, when the unit is unloaded and, at the process's exit, after every exit
// function. It is left as before its first use, so that a call even after that (from a
// destructor function of a library that the host loaded after the unit, which the loader runs
// after the unit's at the exit) finds no freed storage. Other threads of the host may still be
// inside exports at the exit: the release waits for them (unit_environment.h).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

// A record on the list that the library's destructor function empties.
struct UnitKeptLink {
  UnitKeptLink* next = nullptr;
  void (*release)(UnitKeptLink*) = nullptr;
};

// Puts a record on the list, from any thread; the last enlisted is released first.
void EnlistUnitKept(UnitKeptLink* link);

// A static object of type T made when its declaration is initialised, never destroyed by the C++
// runtime, and emptied (destroyed and made again by T's default constructor, which may not
// allocate) when the library goes, enlisted again for a release after that. Trivially
// destructible: a static UnitKept registers no exit function.
template <class T>
class UnitKept : UnitKeptLink {
  static_assert(std::is_nothrow_default_constructible_v<T>,
                "a kept record is made again after its release, where nothing may throw");

 public:
  template <class... Args>
  explicit UnitKept(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    release = &Release;
    EnlistUnitKept(this);
  }
  UnitKept(const UnitKept&) = delete;
  UnitKept& operator=(const UnitKept&) = delete;

  T& operator*() { return *Object(); }
  T* operator->() { return Object(); }

 private:
  T* Object() { return std::launder(reinterpret_cast<T*>(storage_)); }
  static void Release(UnitKeptLink* link) {
    T* object = static_cast<UnitKept*>(link)->Object();
    object->~T();
    ::new (static_cast<void*>(object)) T();
    EnlistUnitKept(link);
  }

  alignas(T) unsigned char storage_[sizeof(T)];
};
