// Emscripten's getenv sees an environment of its own, not Node's: the test
// programs copy Corvel's variables (CORVEL_HUE_KERNEL, CORVEL_POWER_KERNEL)
// from Node's before main, so that forcing a kernel works under Node too.
// A program that reads no variable has no ENV, and needs none.
Module['preRun'] = (Module['preRun'] || []).concat([function () {
  if (typeof ENV === 'undefined') return;
  for (var name in process.env) {
    if (name.indexOf('CORVEL_') === 0) ENV[name] = process.env[name];
  }
}]);
