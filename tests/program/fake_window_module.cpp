// A window module that is not the program's: of another version (FAKE_VERSION), or,
// as modules were before they gave one, of none; with FAKE_NEEDS_TOOLKIT, one that
// needs a library of its own (built from this file with FAKE_TOOLKIT). Were the
// program to hand over to it, the run would end with status 42 and write nothing.

#ifdef FAKE_TOOLKIT
int fakeToolkitStatus() { return 42; }
#else
#ifdef FAKE_VERSION
extern "C" const char morvane_window_version[] = FAKE_VERSION;
#endif
#ifdef FAKE_NEEDS_TOOLKIT
int fakeToolkitStatus();
extern "C" int morvane_window_main(int, char**) { return fakeToolkitStatus(); }
#else
extern "C" int morvane_window_main(int, char**) { return 42; }
#endif
#endif
