// The page: open an archive by drop or by the file chooser, list its
// entries, test them, save them. Nothing leaves the machine: the archive is
// read in a Worker from the File itself, and the page's policy forbids every
// connection.

import { open } from './deovk.js';
import workerSource from 'deovk-worker-source';
import { EntryTable } from './page-table.js';
import { visibleName } from './page-names.js';
import { canSaveToFolder, saveEntry, saveToFolder, saveZip } from './page-save.js';

const $ = (id) => document.getElementById(id);

// The worker runs from the text the build put into this script, so that it
// comes under the page's own policy and needs no file beside the page.
const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
const createWorker = () => new Worker(workerUrl);

const ui = {
  drop: $('drop'),
  input: $('file-input'),
  choose: $('choose'),
  codepage: $('codepage'),
  status: $('status'),
  archive: $('archive'),
  archiveName: $('archive-name'),
  archiveDates: $('archive-dates'),
  archiveCount: $('archive-count'),
  archiveError: $('archive-error'),
  testAll: $('test-all'),
  saveZip: $('save-zip'),
  saveFolder: $('save-folder'),
  cancel: $('cancel'),
  progress: $('progress'),
  progressText: $('progress-text'),
  summary: $('summary'),
  table: $('entries'),
};

const state = { archive: null, file: null, work: null };

const table = new EntryTable(ui.table, (entry, button) => saveOne(entry, button));

function say(text, kind = 'info') {
  ui.status.textContent = text;
  ui.status.dataset.kind = kind;
}

function setBusy(busy) {
  ui.testAll.disabled = busy || !state.archive;
  ui.saveZip.disabled = busy || !state.archive;
  ui.saveFolder.disabled = busy || !state.archive;
  ui.choose.disabled = busy;
  ui.input.disabled = busy;
  ui.codepage.disabled = busy;
  ui.cancel.hidden = !busy;
  ui.cancel.disabled = !busy;
  document.body.classList.toggle('busy', busy);
}

function showProgress(fraction, text) {
  ui.progress.hidden = fraction === null;
  if (fraction !== null) ui.progress.value = Math.max(0, Math.min(1, fraction));
  ui.progressText.textContent = text;
}

// Runs one piece of long work with the cancel button wired to it; only one
// runs at a time.
async function runWork(label, work) {
  const controller = new AbortController();
  state.work = controller;
  // The button that started the work is disabled while it runs: the
  // keyboard's focus goes to Cancel, and back once the work is over.
  const started = document.activeElement;
  setBusy(true);
  if (started instanceof HTMLButtonElement && started.disabled) ui.cancel.focus();
  showProgress(0, label);
  try {
    return await work(controller.signal);
  } finally {
    state.work = null;
    const refocus = document.activeElement === ui.cancel || document.activeElement === document.body;
    setBusy(false);
    if (refocus && started instanceof HTMLElement) started.focus();
  }
}

async function openFile(file) {
  if (state.work) return;
  state.archive?.close();
  state.archive = null;
  state.file = file;
  ui.archive.hidden = true;
  ui.summary.textContent = '';
  showProgress(null, '');
  table.show([]);
  say(`Opening ${file.name}…`);
  setBusy(true);
  try {
    const archive = await open(file, { codepage: ui.codepage.value, createWorker });
    state.archive = archive;
    showArchive(file, archive);
    const damaged = archive.info.entriesError;
    ui.archiveError.hidden = !damaged;
    ui.archiveError.textContent = damaged ? damaged.message : '';
    if (damaged) {
      say(`${visibleName(file.name)}: the entries end in a damaged header; those before it are listed.`, 'error');
    } else {
      say(`${visibleName(file.name)} is open: ${archive.entries.length} ${archive.entries.length === 1 ? 'entry' : 'entries'}.`);
    }
  } catch (error) {
    say(`${visibleName(file.name)} cannot be read: ${error.message}`, 'error');
  } finally {
    setBusy(false);
  }
}

function showArchive(file, archive) {
  const { info, entries } = archive;
  ui.archiveName.textContent = visibleName(file.name);
  ui.archiveName.title = visibleName(file.name);
  ui.archiveDates.textContent =
    `Created ${info.created}` + (info.modified !== null ? `, modified ${info.modified}` : '');
  const total = entries.reduce((sum, entry) => sum + entry.originalSize, 0);
  ui.archiveCount.textContent = `${entries.length} ${entries.length === 1 ? 'entry' : 'entries'}, ${total.toLocaleString('en')} bytes`;
  ui.archive.hidden = false;
  table.show(entries);
}

async function testAll() {
  const archive = state.archive;
  if (!archive || state.work) return;
  table.clearVerdicts();
  ui.summary.textContent = '';
  let pending = null;
  const results = [];
  try {
    await runWork('Testing…', (signal) =>
      archive.test({
        signal,
        onEntry: (result) => {
          results.push(result);
          table.setVerdict(result);
        },
        onProgress: (progress) => {
          // One repaint a frame, however often the worker reports.
          if (pending === null) {
            requestAnimationFrame(() => {
              const { archiveDone, archiveExpected, entryIndex } = pending;
              pending = null;
              if (!state.work) return;
              const entry = archive.entries[entryIndex];
              showProgress(archiveExpected > 0 ? archiveDone / archiveExpected : 0,
                entry ? `Testing ${visibleName(entry.name)}` : 'Testing…');
            });
          }
          pending = progress;
        },
      }),
    );
    // Entries that cannot be decoded are skipped, as `deovk t` skips them:
    // no error of the archive's.
    const skipped = results.filter((result) => result.code !== 0 && / Skipped$/.test(result.verdict));
    const errors = results.filter((result) => result.code !== 0 && !skipped.includes(result));
    const last = results.at(-1);
    const endedEarly = archive.info.entriesError !== null || results.length < archive.entries.length;
    const skippedText = skipped.length ? `, ${skipped.length} skipped` : '';
    showProgress(1, 'Test finished');
    if (errors.length === 0 && !endedEarly) {
      const ok = results.length - skipped.length;
      ui.summary.textContent = `${ok} ${ok === 1 ? 'entry' : 'entries'} tested: CRC OK${skippedText}.`;
      ui.summary.dataset.kind = 'ok';
    } else {
      const damaged = archive.info.entriesError;
      let stop = '';
      if (damaged && last?.verdict !== damaged.message) {
        stop = ` The entries end in a damaged header: ${damaged.message}`;
      } else if (endedEarly && last) {
        stop = ` The test stopped at ${visibleName(archive.entries[last.index]?.name ?? '')}: ${last.verdict}`;
      }
      ui.summary.textContent = `Tested ${results.length} of ${archive.entries.length}: ${errors.length} error(s)${skippedText}.${stop}`;
      ui.summary.dataset.kind = 'error';
    }
  } catch (error) {
    if (error.name === 'AbortError') {
      showProgress(null, '');
      ui.summary.textContent = `Test cancelled after ${results.length} of ${archive.entries.length} entries.`;
      ui.summary.dataset.kind = 'info';
    } else {
      showProgress(null, '');
      ui.summary.textContent = `The test failed: ${error.message}`;
      ui.summary.dataset.kind = 'error';
    }
  }
}

function archiveBaseName() {
  const name = state.file?.name ?? 'archive';
  return name.replace(/\.ovk$/i, '') || 'archive';
}

function reportSaved(what, { saved, skipped }) {
  const left = skipped.map(({ entry, reason }) => `${visibleName(entry.name)} (${reason})`);
  ui.summary.textContent = `${what}: ${saved} ${saved === 1 ? 'entry' : 'entries'} saved` +
    (left.length ? `; left out: ${left.join(', ')}.` : '.');
  ui.summary.dataset.kind = left.length ? 'error' : 'ok';
}

async function saveAll(toFolder) {
  const archive = state.archive;
  if (!archive || state.work) return;
  ui.summary.textContent = '';
  const onEntry = (done, total) => showProgress(total ? done / total : 1, `Saving ${done} of ${total}`);
  try {
    const outcome = await runWork('Saving…', (signal) =>
      toFolder ? saveToFolder(archive, { onEntry, signal }) : saveZip(archive, `${archiveBaseName()}.zip`, { onEntry, signal }));
    showProgress(null, '');
    reportSaved(toFolder ? 'Folder' : 'Zip', outcome);
  } catch (error) {
    showProgress(null, '');
    // Closing the folder picker is no error.
    if (error.name === 'AbortError') {
      ui.summary.textContent = 'Saving cancelled.';
      ui.summary.dataset.kind = 'info';
    } else {
      ui.summary.textContent = `Saving failed: ${error.message}`;
      ui.summary.dataset.kind = 'error';
    }
  }
}

async function saveOne(entry, button) {
  if (!state.archive || state.work) return;
  button.disabled = true;
  try {
    await saveEntry(state.archive, entry);
    say(`${visibleName(entry.bareName)} saved.`);
  } catch (error) {
    say(`${visibleName(entry.bareName)} cannot be saved: ${error.message}`, 'error');
  } finally {
    button.disabled = false;
  }
}

// Opening: the button (or Enter on the drop zone) opens the chooser; a
// file dropped anywhere on the page opens too.
ui.choose.addEventListener('click', () => ui.input.click());
ui.input.addEventListener('change', () => {
  const file = ui.input.files[0];
  ui.input.value = '';
  if (file) openFile(file);
});
ui.drop.addEventListener('keydown', (event) => {
  if (event.target === ui.drop && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    ui.input.click();
  }
});
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = state.work ? 'none' : 'copy';
    ui.drop.classList.add('over');
  });
}
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) ui.drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.drop.classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file) openFile(file);
});
ui.codepage.addEventListener('change', () => {
  if (state.file) openFile(state.file);
});

ui.testAll.addEventListener('click', testAll);
ui.saveZip.addEventListener('click', () => saveAll(false));
ui.saveFolder.addEventListener('click', () => saveAll(true));
ui.saveFolder.hidden = !canSaveToFolder;
ui.cancel.addEventListener('click', () => state.work?.abort());
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && state.work) state.work.abort();
});

setBusy(false);
document.body.dataset.ready = 'true';
