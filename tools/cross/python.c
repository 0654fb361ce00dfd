/* The interpreter program of a cross-built CPython: Debian ships libpython for other
   architectures but not their python executable. */
#include <Python.h>

int main(int argc, char** argv) { return Py_BytesMain(argc, argv); }
