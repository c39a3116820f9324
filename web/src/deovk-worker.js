// The worker of the web module (deovk.js): libdeovk as WebAssembly, over one
// archive. The archive is a File or Blob mounted in the worker's file
// system, read in slices of a few MiB at most as the decoders ask, so memory
// does not grow with it. Requests come as { id, op, ... }; answers go back
// as { id, result } or { id, error: { code, message } }, with { id, progress }
// and { id, entry } messages while a test runs.
'use strict';

if (typeof DeovkCore === 'undefined') {
  importScripts('deovk-core.js');
}

const ARCHIVE_DIRECTORY = '/archive';
const READ_BUFFER_SIZE = 65536;
// Progress goes to the page at most this often, in milliseconds.
const PROGRESS_INTERVAL = 50;

let core = null;           // the WebAssembly module, made at the first request
let archive = 0;           // the glue's WebArchive of the open archive
let archivePath = '';
let archiveName = '';
let readBuffer = 0;
let takenCell = 0;         // where the core says how many decoded bytes a read took
let activeStream = null;   // the stream whose reads the library's handle is in
let request = null;        // the request under way, for the core's callbacks
let captured = null;       // standard output while the program runs

// The archive's File is read in slices of up to READ_AHEAD_LIMIT bytes:
// each FileReaderSync read costs about as much whatever its size, and the
// library asks for its stream buffer's 64 KiB at a time. The slice doubles
// while reads follow one another and falls back to what is asked when they
// jump (a listing going from header to header), so that only reading in
// order fetches ahead. One slice is kept: memory does not grow with the
// archive.
const READ_AHEAD_LIMIT = 8 * 1024 * 1024;

class ReadAhead {
  constructor(blob, reader) {
    this.blob = blob;
    this.reader = reader;
    this.start = 0;                 // where the slice kept lies in the file
    this.bytes = new Uint8Array(0);
    this.span = 0;                  // the size of the slice read last
    this.next = -1;                 // where the last read ended
  }

  // Copies up to length bytes at position into buffer at offset; returns
  // how many (0 at the end), as the file system's read does.
  read(buffer, offset, length, position) {
    const size = this.blob.size;
    if (position >= size) {
      return 0;
    }
    const wanted = Math.min(length, size - position);
    if (position < this.start || position + wanted > this.start + this.bytes.length) {
      this.span = position === this.next ? Math.min(Math.max(2 * this.span, wanted), READ_AHEAD_LIMIT) : wanted;
      const end = Math.min(size, position + Math.max(this.span, wanted));
      this.bytes = new Uint8Array(this.reader.readAsArrayBuffer(this.blob.slice(position, end)));
      this.start = position;
    }
    const from = position - this.start;
    const count = Math.min(wanted, this.bytes.length - from);
    buffer.set(this.bytes.subarray(from, from + count), offset);
    this.next = position + count;
    return count;
  }
}

// Has the file at path in the worker's file system read through a ReadAhead.
function readAheadOn(path, blob) {
  const node = core.FS.lookupPath(path).node;
  const readAhead = new ReadAhead(blob, core.WORKERFS.reader ?? new FileReaderSync());
  node.stream_ops = {
    ...node.stream_ops,
    read: (stream, buffer, offset, length, position) => readAhead.read(buffer, offset, length, position),
  };
}

async function loadCore() {
  if (core === null) {
    core = await DeovkCore({
      // A host that runs this script outside a browser may say where the
      // wasm lies (the node tests do).
      ...(self.deovkCoreOptions ?? {}),
      onProgress(entryDone, entryExpected, archiveDone, archiveExpected) {
        if (request !== null && request.onProgress) {
          request.onProgress({ entryDone, entryExpected, archiveDone, archiveExpected });
        }
        return 0;
      },
      onEntryResult(index, code, verdict) {
        if (request !== null && request.onEntryResult) {
          request.onEntryResult({ index, code, verdict });
        }
        return 0;
      },
      stdout(byte) {
        if (captured !== null && byte !== null) {
          captured.push(byte);
        }
      },
    });
    readBuffer = core._malloc(READ_BUFFER_SIZE);
    takenCell = core._malloc(4);
  }
  return core;
}

function withString(text, use) {
  const size = core.lengthBytesUTF8(text) + 1;
  const pointer = core._malloc(size);
  core.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

// A failure of the library as an error the page gets: its code and the
// program's text, "%s" standing for the archive's name as the program
// shows it.
class ArchiveError extends Error {
  constructor(code) {
    const text = core.UTF8ToString(core._deovk_web_message(code));
    const shown = core._malloc(core._deovk_web_archive_name_capacity());
    const name = withString(archiveName, (pointer) => {
      core._deovk_web_archive_name(pointer, shown);
      return core.UTF8ToString(shown);
    });
    core._free(shown);
    super(text.replace('%s', name));
    this.code = code;
  }
}

function check(code) {
  if (code < 0) {
    throw new ArchiveError(code);
  }
  return code;
}

// The name the archive is mounted under: the file's own when it is a plain
// name, so that messages name it as the program would.
function mountName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !name.includes('/')
    ? name : 'archive.ovk';
}

function openArchive({ blob, name, codepage }) {
  closeArchive();
  archiveName = mountName(name);
  core.FS.mkdir(ARCHIVE_DIRECTORY);
  core.FS.mount(core.WORKERFS, { blobs: [{ name: archiveName, data: blob }] }, ARCHIVE_DIRECTORY);
  archivePath = `${ARCHIVE_DIRECTORY}/${archiveName}`;
  readAheadOn(archivePath, blob);
  const opened = core._malloc(4);
  try {
    const code = withString(archivePath, (path) =>
      withString(codepage || '', (page) => core._deovk_web_open(path, page, opened)));
    check(code);
    archive = core.getValue(opened, 'i32');
  } finally {
    core._free(opened);
  }
  const info = JSON.parse(core.UTF8ToString(core._deovk_web_archive_json(archive)));
  info.modified = info.modified ?? null;
  info.entriesError = null;
  const entries = [];
  const json = core._malloc(4);
  try {
    for (;;) {
      const code = core._deovk_web_next_entry(archive, json);
      if (code === 1) {
        break;
      }
      if (code < 0) {
        const error = new ArchiveError(code);
        info.entriesError = { code, message: error.message };
        break;
      }
      entries.push(JSON.parse(core.UTF8ToString(core.getValue(json, 'i32'))));
    }
  } finally {
    core._free(json);
  }
  activeStream = null;
  return { info, entries };
}

function closeArchive() {
  if (archive !== 0) {
    core._deovk_web_free(archive);
    archive = 0;
  }
  if (archivePath !== '') {
    core.FS.unmount(ARCHIVE_DIRECTORY);
    core.FS.rmdir(ARCHIVE_DIRECTORY);
    archivePath = '';
  }
  activeStream = null;
}

function requireArchive() {
  if (archive === 0) {
    throw Object.assign(new Error('No archive is open'), { code: -3 });
  }
}

// The whole output of `deovk l` (or another command) on the archive.
function runProgram({ command, codepage }) {
  requireArchive();
  captured = [];
  // Run in the archive's folder, so that the program names it as a user
  // who runs it there sees it named.
  core.FS.chdir(ARCHIVE_DIRECTORY);
  try {
    withString(command, (letter) => withString(archiveName, (name) =>
      withString(codepage || '', (page) => core._deovk_web_run(letter, name, page))));
    return new TextDecoder().decode(new Uint8Array(captured));
  } finally {
    core.FS.chdir('/');
    captured = null;
  }
}

function testArchive(id) {
  requireArchive();
  activeStream = null;
  const results = [];
  let entryIndex = 0;
  let lastPost = 0;
  request = {
    onProgress(progress) {
      const now = Date.now();
      if (now - lastPost >= PROGRESS_INTERVAL || progress.entryDone === 0) {
        lastPost = now;
        postMessage({ id, progress: { entryIndex, ...progress } });
      }
    },
    onEntryResult(result) {
      results.push(result);
      entryIndex = result.index + 1;
      postMessage({ id, entry: result });
    },
  };
  let code;
  try {
    code = core._deovk_web_test_all(archive);
  } finally {
    request = null;
  }
  // A failure that no entry carries ended the run between entries (a
  // damaged header): it is the run's last word, as the program prints it.
  const last = results[results.length - 1];
  if (code < 0 && code !== -22 && (last === undefined || last.code !== code)) {
    const result = { index: null, code, verdict: new ArchiveError(code).message };
    results.push(result);
    postMessage({ id, entry: result });
  }
  return { code, results };
}

// The next bytes of a stream of the entry's data: its decoded bytes, or
// with `extracted` the bytes `deovk x` writes into its file (the core's
// conversion of text entries). Streams may interleave, each going on from
// its own position, counted in decoded bytes. Returns { bytes, taken }:
// taken decoded bytes gave bytes.
function readEntry({ stream, index, position, extracted }) {
  requireArchive();
  if (activeStream === null || activeStream.stream !== stream) {
    activeStream = null;
    check(core._deovk_web_seek_entry(archive, index));
    let skipped = 0;
    while (skipped < position) {
      const read = check(core._deovk_web_read(archive, readBuffer, Math.min(READ_BUFFER_SIZE, position - skipped)));
      if (read === 0) {
        break;
      }
      skipped += read;
    }
    activeStream = { stream, position };
  }
  let read;
  let taken;
  if (extracted) {
    read = core._deovk_web_read_extracted(archive, readBuffer, READ_BUFFER_SIZE, takenCell);
    taken = core.getValue(takenCell, 'i32');
  } else {
    read = core._deovk_web_read(archive, readBuffer, READ_BUFFER_SIZE);
    taken = read;
  }
  if (read < 0) {
    activeStream = null;
    throw new ArchiveError(read);
  }
  activeStream.position += taken;
  if (read === 0) {
    activeStream = null;
  }
  return { bytes: core.HEAPU8.slice(readBuffer, readBuffer + read), taken };
}

async function serve(message) {
  await loadCore();
  switch (message.op) {
    case 'open':
      return openArchive(message);
    case 'run':
      return runProgram(message);
    case 'test':
      return testArchive(message.id);
    case 'read':
      return readEntry(message);
    case 'memory':
      return core.HEAPU8.length;
    case 'close':
      closeArchive();
      return null;
    default:
      throw new Error(`Unknown request ${message.op}`);
  }
}

// Requests are served one after another, in the order they came.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async () => {
    try {
      const result = await serve(message);
      const transfer = result?.bytes instanceof Uint8Array ? [result.bytes.buffer] : [];
      postMessage({ id: message.id, result }, transfer);
    } catch (error) {
      if (!(error instanceof ArchiveError) && error.code === undefined) {
        // The WebAssembly instance stopped (its memory could not grow): the
        // next request starts a fresh one.
        core = null;
        archive = 0;
        archivePath = '';
        activeStream = null;
      }
      postMessage({ id: message.id, error: { code: error.code ?? -4, message: String(error.message ?? error) } });
    }
  });
};
