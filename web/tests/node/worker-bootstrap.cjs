// Runs a Web Worker's classic script (importScripts, self.onmessage,
// postMessage, FileReaderSync) in a node worker thread, for the tests.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { parentPort, workerData, Worker, MessageChannel, receiveMessageOnPort } = require('node:worker_threads');

const scriptDirectory = path.dirname(workerData.script);
globalThis.self = globalThis;
globalThis.require = require;
globalThis.__dirname = scriptDirectory;
globalThis.__filename = workerData.script;
// Node runs the core with the wasm read from the script's folder.
globalThis.deovkCoreOptions = { locateFile: (name) => path.join(scriptDirectory, name) };
globalThis.postMessage = (message, transfer) => parentPort.postMessage(message, transfer);
globalThis.importScripts = (...names) => {
  for (const name of names) {
    const file = path.resolve(scriptDirectory, name);
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
  }
};

// A synchronous read of a Blob, as browsers give workers: a helper thread
// reads it and wakes this one, which takes the bytes from their port.
const signal = new Int32Array(new SharedArrayBuffer(4));
const { port1, port2 } = new MessageChannel();
const reader = new Worker(`
  const { workerData } = require('node:worker_threads');
  const signal = new Int32Array(workerData.signal);
  workerData.port.on('message', async (blob) => {
    const bytes = await blob.arrayBuffer();
    workerData.port.postMessage(bytes, [bytes]);
    Atomics.store(signal, 0, 1);
    Atomics.notify(signal, 0);
  });`, { eval: true, workerData: { port: port2, signal: signal.buffer }, transferList: [port2] });
reader.unref();
globalThis.FileReaderSync = class FileReaderSync {
  readAsArrayBuffer(blob) {
    Atomics.store(signal, 0, 0);
    port1.postMessage(blob);
    Atomics.wait(signal, 0, 0);
    return receiveMessageOnPort(port1).message;
  }
};

parentPort.on('message', (data) => globalThis.onmessage?.({ data }));
globalThis.importScripts(workerData.script);
