// A web view module as another build of the program made it: a shared object whose entry has
// another name, which the program must refuse rather than call.
extern "C" int glintry_view_module_v0() { return 0; }
