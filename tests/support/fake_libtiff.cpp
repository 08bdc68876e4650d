// A stand-in for libtiff.so.6 that has the library's first function at a version node
// the real library never had: a program that takes functions at the version it was
// built against does not take this one.

extern "C" int TIFFClientOpenExt() { return 0; }
