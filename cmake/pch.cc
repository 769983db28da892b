// The translation unit that holds the precompiled headers which the
// libraries and tests reuse (cmake/precompiled.cmake).
