// The scope of one call into the service on the calling thread: everything a call keeps while
// it runs, in one thread-local object, found once as the call begins.
//
// It carries how deeply the service's calls nest on the thread (a method that calls another
// is still one call), the stretch and path stretch that the outermost call began in (asked
// at the call's first question, as the answer takes a clock reading and most calls ask none),
// and the held folders whose descriptors the call pinned open (held_folders.h). The thread's
// error info is the runtime's (SetErrorInfo), set only on failure: a success clears it at no
// cost when nothing was set.
#pragma once

#include <cstdint>

#include "ostrel/com/stretch.h"

namespace ostrel::scripting {

struct ThreadParts;

// Trivially destructible and constant-initialised, so that each use is a plain thread-local
// read: a thread-local with a destructor is reached through an initialising call at every use.
// The pins themselves are held_folders.cpp's; the scope only knows whether there are any.
struct CallScope {
  int depth = 0;
  bool stretches_known = false;
  bool pinned = false;  // a folder was pinned since the outermost call began
  uint64_t stretch = 0;
  uint64_t path_stretch = 0;
  // Where the runtime keeps this thread's spans, found at the thread's first ask: each ask
  // after it is answered here, without a call into the runtime.
  OstrelThreadSpans* spans = nullptr;
  // The rest of what the service keeps for this thread (thread_parts.h), made at its first use.
  ThreadParts* parts = nullptr;

  void ask_stretches() {
    if (depth > 0 && !stretches_known) {
      if (!spans) spans = OstrelThisThreadSpans();
      com::current_stretches(*spans, &stretch, &path_stretch);
      stretches_known = true;
    }
  }
};

// This thread's call scope, and through it the thread's other parts (thread_parts.h). A
// library's thread-local is found through a call (its descriptor's, into the dynamic linker) at
// each use, and the compiler repeats that call at every use in a function, its inlined helpers'
// included; this one function is known to return the same for as long as the thread runs (as
// the C library's errno location is), so a function that uses the scope several times finds it
// once.
[[gnu::const]] CallScope& this_call_scope();

// A number no other thread has had or will have, given to the thread at its first ask (the
// address of a thread-local may be reused by a later thread); where it is kept is found once
// per function, as the call scope is.
uint64_t new_thread_token();
[[gnu::const]] uint64_t& this_thread_token_slot();
inline uint64_t this_thread_token() {
  uint64_t& token = this_thread_token_slot();
  return token != 0 ? token : (token = new_thread_token());
}

// Unpins every folder `scope` pinned (held_folders.cpp); called as the outermost call ends.
void release_pins(CallScope& scope);

// The span of one call into the service on this thread; nested spans count as one. Every
// folder descriptor the call reaches stays pinned open until the outermost span ends.
class ServiceCall {
 public:
  ServiceCall() : scope_(this_call_scope()) {
    if (scope_.depth++ == 0) scope_.stretches_known = false;
  }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;
  ~ServiceCall() {
    if (--scope_.depth > 0 || !scope_.pinned) return;  // most calls reach no folder
    release_pins(scope_);
  }

 private:
  CallScope& scope_;
};

}  // namespace ostrel::scripting
