// A window module that is not the program's: of another version (FAKE_VERSION), or,
// as modules were before they gave one, of none. Were the program to hand over to it,
// the run would end with status 42 and write nothing.

#ifdef FAKE_VERSION
extern "C" const char morvane_window_version[] = FAKE_VERSION;
#endif
extern "C" int morvane_window_main(int, char**) { return 42; }
