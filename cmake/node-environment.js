// Linked ahead of every program an emscripten build makes: under Node the program's
// environment is the process's, so QKIMAGE_SIMD and QKIMAGE_THREADS reach it as they reach
// a native program. In a browser there is no environment and nothing is copied.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  if (typeof process === 'object' && process.env) Object.assign(ENV, process.env);
});
