// Saving entries: one entry as a download, every entry as one .zip, or,
// where the browser lets a page write into a folder the user picks, every
// entry as files in that folder. Paths and bytes follow `deovk x`; an entry
// it would refuse, or that fails its test, is left out and reported.

import { downloadZip } from 'client-zip';

// The entry's stored date as a Date in the browser's time zone: the stored
// date is local time, and the zip takes local time back from it.
export function entryDate(entry) {
  const { year, month, day, hour, minute, second } = entry.date;
  return new Date(year, month - 1, day, hour, minute, second);
}

// Hands a Blob to the browser as a download named `name`.
function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the bytes once the click's task is over.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// The entry's bytes as `deovk x` writes them, as the core converts them.
function extractedStream(archive, entry) {
  return archive.stream(entry, { extracted: true });
}

function extractedBlob(archive, entry) {
  return archive.blob(entry, { extracted: true });
}

export async function saveEntry(archive, entry) {
  const bytes = await extractedBlob(archive, entry);
  const file = new File([bytes], entry.bareName, { lastModified: entryDate(entry).getTime() });
  download(file, entry.bareName);
}

// The entries that can be saved, and those left out with the reason.
function plan(archive) {
  const saved = [];
  const skipped = [];
  for (const entry of archive.entries) {
    // The path is the one `deovk x` makes, or null with the core's reason.
    const path = entry.extractPath;
    if (entry.decodable !== 0) {
      skipped.push({ entry, reason: 'cannot be decoded' });
    } else if (path === null) {
      skipped.push({ entry, reason: entry.extractRefusal });
    } else {
      saved.push({ entry, path });
    }
  }
  return { saved, skipped };
}

// Saves every entry into one zip named after the archive. Each entry is
// decoded whole before it goes in, so that one that fails leaves the zip
// sound and is reported instead. onEntry(done, total) follows the work.
export async function saveZip(archive, zipName, { onEntry, signal } = {}) {
  const { saved, skipped } = plan(archive);
  const files = [];
  let done = 0;
  async function* members() {
    for (const { entry, path } of saved) {
      signal?.throwIfAborted();
      try {
        const bytes = await extractedBlob(archive, entry);
        files.push(entry);
        yield { name: path.join('/'), lastModified: entryDate(entry), input: bytes };
      } catch (error) {
        if (signal?.aborted) throw error;
        skipped.push({ entry, reason: error.message });
      }
      onEntry?.(++done, saved.length);
    }
  }
  const zip = await downloadZip(members()).blob();
  signal?.throwIfAborted();
  download(zip, zipName);
  return { saved: files.length, skipped };
}

export const canSaveToFolder = typeof window !== 'undefined' && typeof window.showDirectoryPicker === 'function';

// Writes every entry into a folder the user picks, making its folders as
// needed. An existing file is never overwritten: the entry is left out, as
// `deovk x` leaves it.
export async function saveToFolder(archive, { onEntry, signal } = {}) {
  const root = await window.showDirectoryPicker({ mode: 'readwrite' });
  const { saved, skipped } = plan(archive);
  let written = 0;
  let done = 0;
  for (const { entry, path } of saved) {
    signal?.throwIfAborted();
    try {
      let folder = root;
      for (const part of path.slice(0, -1)) {
        folder = await folder.getDirectoryHandle(part, { create: true });
      }
      const name = path.at(-1);
      const exists = await folder.getFileHandle(name).then(() => true, () => false);
      if (exists) {
        skipped.push({ entry, reason: 'a file of that name exists' });
      } else {
        const handle = await folder.getFileHandle(name, { create: true });
        const writable = await handle.createWritable();
        try {
          await extractedStream(archive, entry).pipeTo(writable);
          written += 1;
        } catch (error) {
          // What was written of an entry that failed does not stay.
          await folder.removeEntry(name).catch(() => {});
          throw error;
        }
      }
    } catch (error) {
      if (signal?.aborted) throw error;
      skipped.push({ entry, reason: error.message });
    }
    onEntry?.(++done, saved.length);
  }
  return { saved: written, skipped };
}
