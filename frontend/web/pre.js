// Runs inside the module before main: the data folder in the browser's persistent store, and the
// page-facing calls (automation, saving now, figures).
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('qorvex-data');
  FS.syncfs(true, function (err) {
    if (err) console.warn('qorvex: the saved data could not be read: ' + err);
    removeRunDependency('qorvex-data');
  });
});

(function () {
  // The game writes its files atomically (a temporary file, then a rename) in memory; the whole data
  // folder is copied to IndexedDB in one transaction, so a reload sees either the old or the new state.
  var syncing = null, again = false;
  function persist() {
    if (syncing) { again = true; return syncing; }
    syncing = new Promise(function (resolve) {
      FS.syncfs(false, function (err) {
        if (err) console.warn('qorvex: saving to the browser failed: ' + err);
        syncing = null;
        if (again) { again = false; persist().then(resolve); } else resolve(!err);
      });
    });
    return syncing;
  }
  Module.flushSaves = persist;
  Module.onRuntimeInitialized = function () {
    setInterval(persist, 1000);
    addEventListener('pagehide', persist);
    document.addEventListener('visibilitychange', function () { if (document.hidden) persist(); });
    if (Module.onGameReady) Module.onGameReady();
  };
  Module.automation = function (line) {
    return UTF8ToString(Module.ccall('qv_automation', 'number', ['string'], [String(line)]));
  };
  Module.takeFrameMs = function () { return Module.ccall('qv_take_frame_ms', 'number', [], []); };
  Module.timedFrame = function () { return Module.ccall('qv_timed_frame', 'number', [], []); };
  Module.paintNow = function () { return Module.ccall('qv_paint_now', 'number', [], []); };
})();
