// A Web Worker over node's worker threads, for createWorker in the tests.
import { Worker } from 'node:worker_threads';
import { fileURLToPath } from 'node:url';

const bootstrap = fileURLToPath(new URL('./worker-bootstrap.cjs', import.meta.url));

export function nodeWebWorker(script) {
  const worker = new Worker(bootstrap, { workerData: { script } });
  const web = {
    onmessage: null,
    onerror: null,
    postMessage: (message, transfer) => worker.postMessage(message, transfer),
    terminate: () => worker.terminate(),
  };
  worker.on('message', (data) => web.onmessage?.({ data }));
  worker.on('error', (error) => web.onerror?.({ message: error.message }));
  return web;
}
