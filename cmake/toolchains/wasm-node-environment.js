// Emscripten's getenv sees an environment of its own, not Node's: the test
// programs copy Corvel's variables (CORVEL_HUE_KERNEL, CORVEL_POWER_KERNEL)
// from Node's before main, so that forcing a kernel works under Node too.
Module['preRun'] = (Module['preRun'] || []).concat([function () {
  for (var name in process.env) {
    if (name.indexOf('CORVEL_') === 0) ENV[name] = process.env[name];
  }
}]);
