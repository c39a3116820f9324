// The program under node (deovk-cli.js): it sees the host's environment
// (DEOVK_CODEPAGE, DEOVK_THREADS), and its standard output and error are
// terminals only when node's are (the host's file system layer takes them
// for terminals always), so that output to a file or pipe is the native
// program's, control characters of names included.
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  Object.assign(ENV, process.env);
  addOnInit(() => {
    for (const fd of [1, 2]) {
      if (FS.streams[fd]) {
        FS.streams[fd].tty = require('tty').isatty(fd);
      }
    }
  });
});
