// The one translation unit of a precompiled-header host: it exists so that CMake builds
// the shared header once for every target that reuses it.
