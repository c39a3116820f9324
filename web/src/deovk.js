// The web module: OVK archives read by libdeovk, built as WebAssembly, in a
// Web Worker (deovk-worker.js), so that the page never waits on it. Its
// interface is in web/API.md.

const STREAM_CHUNK_HINT = 65536;

function defaultWorker() {
  return new Worker(new URL('./deovk-worker.js', import.meta.url));
}

function abortError() {
  return new DOMException('The test was cancelled', 'AbortError');
}

function archiveError({ code, message }) {
  return Object.assign(new Error(message), { code });
}

// One worker and the requests it has yet to answer. A worker that is
// ended (a cancelled test) or fails is replaced at the next request, which
// first opens the archive in it again.
class Connection {
  constructor(blob, options) {
    this.blob = blob;
    this.options = options;
    this.worker = null;
    this.ready = null;
    this.pending = new Map();
    this.nextId = 1;
    this.closed = false;
  }

  start() {
    const worker = (this.options.createWorker ?? defaultWorker)();
    worker.onmessage = (event) => this.receive(event.data);
    worker.onerror = (event) => {
      if (event && typeof event.preventDefault === 'function') {
        event.preventDefault();
      }
      this.fail(worker, { code: -4, message: String(event?.message ?? 'The worker stopped') });
    };
    this.worker = worker;
    this.ready = this.send(worker, {
      op: 'open',
      blob: this.blob,
      name: typeof this.blob.name === 'string' ? this.blob.name : '',
      codepage: this.options.codepage ?? '',
    });
    return this.ready;
  }

  // The worker, with the archive open in it.
  async connect() {
    if (this.closed) {
      throw archiveError({ code: -3, message: 'The archive is closed' });
    }
    if (this.worker === null) {
      this.start();
    }
    await this.ready;
    return this.worker;
  }

  send(worker, message, listeners = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { worker, resolve, reject, ...listeners });
      worker.postMessage({ id, ...message });
    });
  }

  async request(message, listeners) {
    const worker = await this.connect();
    return this.send(worker, message, listeners);
  }

  receive(message) {
    const waiting = this.pending.get(message.id);
    if (waiting === undefined) {
      return;
    }
    if (message.progress !== undefined) {
      waiting.onProgress?.(message.progress);
    } else if (message.entry !== undefined) {
      waiting.onEntry?.(message.entry);
    } else {
      this.pending.delete(message.id);
      if (message.error !== undefined) {
        waiting.reject(archiveError(message.error));
      } else {
        waiting.resolve(message.result);
      }
    }
  }

  // Ends the worker; its unanswered requests reject with error.
  stop(worker, error) {
    if (worker === this.worker) {
      this.worker = null;
      this.ready = null;
    }
    worker.terminate();
    for (const [id, waiting] of this.pending) {
      if (waiting.worker === worker) {
        this.pending.delete(id);
        waiting.reject(error);
      }
    }
  }

  fail(worker, detail) {
    this.stop(worker, archiveError(detail));
  }

  close() {
    this.closed = true;
    if (this.worker !== null) {
      this.stop(this.worker, archiveError({ code: -3, message: 'The archive is closed' }));
    }
  }
}

class Archive {
  constructor(connection, { info, entries }) {
    this.connection = connection;
    this.info = info;
    this.entries = entries;
    this.nextStream = 1;
  }

  // The whole output of `deovk l` on the archive.
  listingText() {
    return this.connection.request({ op: 'run', command: 'l', codepage: this.connection.options.codepage ?? '' });
  }

  async test({ onProgress, onEntry, signal } = {}) {
    if (signal?.aborted) {
      throw abortError();
    }
    const connection = this.connection;
    const worker = await connection.connect();
    const results = [];
    const finished = connection.send(worker, { op: 'test' }, {
      onProgress,
      onEntry(result) {
        results.push(result);
        onEntry?.(result);
      },
    });
    if (signal === undefined) {
      await finished;
      return results;
    }
    // A test cannot be stopped from within the worker while it decodes: the
    // worker is ended, and the next request starts a fresh one.
    const cancelled = () => connection.stop(worker, abortError());
    signal.addEventListener('abort', cancelled, { once: true });
    try {
      await finished;
    } finally {
      signal.removeEventListener('abort', cancelled);
    }
    return results;
  }

  entryIndex(entry) {
    const index = typeof entry === 'number' ? entry : entry?.index;
    if (!Number.isInteger(index) || index < 0 || index >= this.entries.length) {
      throw archiveError({ code: -2, message: 'No such entry' });
    }
    return index;
  }

  // The entry's decoded bytes; with { extracted: true }, the bytes `deovk x`
  // writes into its file (a text entry's line ends and bit 7 as the
  // program writes them).
  stream(entry, { extracted = false } = {}) {
    const index = this.entryIndex(entry);
    const connection = this.connection;
    const stream = this.nextStream++;
    let position = 0;
    return new ReadableStream({
      async pull(controller) {
        const { bytes, taken } = await connection.request({ op: 'read', stream, index, position, extracted });
        if (bytes.length === 0) {
          controller.close();
          return;
        }
        position += taken;
        controller.enqueue(bytes);
      },
    }, { highWaterMark: STREAM_CHUNK_HINT, size: (chunk) => chunk.length });
  }

  async blob(entry, options = {}) {
    const parts = [];
    const reader = this.stream(entry, options).getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        return new Blob(parts);
      }
      parts.push(value);
    }
  }

  // The bytes of the WebAssembly memory the worker holds, for tests of how
  // far it grows.
  memorySize() {
    return this.connection.request({ op: 'memory' });
  }

  close() {
    this.connection.close();
  }
}

// Opens the archive in a File or Blob: rejects with an Error carrying the
// library's .code and the program's .message when it cannot be read.
export async function open(blob, options = {}) {
  const connection = new Connection(blob, options);
  try {
    await connection.connect();
    return new Archive(connection, await connection.ready);
  } catch (error) {
    connection.close();
    throw error;
  }
}
