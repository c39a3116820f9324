// The table of entries: the columns of `deovk l`, each sortable, a verdict
// and a save button per row. Every text from the archive is set as text.

import { appendVisibleName, visibleName } from './page-names.js';

// Each column: its heading, the listing's text for it and the key it sorts
// by (numbers sort as numbers, names as names).
export const COLUMNS = [
  { id: 'name', heading: 'Name', text: (e) => visibleName(e.listing.name), sort: (e) => e.name, numeric: false },
  { id: 'original', heading: 'Original', text: (e) => e.listing.original.trim(), sort: (e) => e.originalSize, numeric: true },
  { id: 'compressed', heading: 'Compressed', text: (e) => e.listing.compressed.trim(), sort: (e) => e.compressedSize, numeric: true },
  { id: 'ratio', heading: 'Ratio', text: (e) => e.listing.ratio, sort: (e) => Number(e.listing.ratio), numeric: true },
  { id: 'date', heading: 'Modified', text: (e) => e.listing.dateTime, sort: (e) => e.dosTime, numeric: true },
  { id: 'crc', heading: 'CRC-32', text: (e) => e.listing.crc32, sort: (e) => e.crc32, numeric: true },
  { id: 'attributes', heading: 'Attr', text: (e) => e.listing.attributes, sort: (e) => e.listing.attributes, numeric: false },
  { id: 'marks', heading: 'BTPMGVX', text: (e) => e.listing.marks, sort: (e) => e.listing.marks, numeric: false },
];

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

export class EntryTable {
  // table: the <table> element; onSave(entry): called by a row's button.
  constructor(table, onSave) {
    this.table = table;
    this.onSave = onSave;
    this.rows = new Map(); // index -> <tr>
    this.sortColumn = null;
    this.sortDescending = false;
    this.entries = [];
    this.buildHead();
    this.body = element('tbody');
    table.append(this.body);
  }

  buildHead() {
    const head = element('thead');
    const row = element('tr');
    this.headers = new Map();
    for (const column of COLUMNS) {
      const cell = element('th', `col-${column.id}`);
      cell.scope = 'col';
      cell.setAttribute('aria-sort', 'none');
      const button = element('button', 'sort', column.heading);
      button.type = 'button';
      button.title = `Sort by ${column.heading.toLowerCase()}`;
      button.addEventListener('click', () => this.sortBy(column.id));
      cell.append(button);
      row.append(cell);
      this.headers.set(column.id, cell);
    }
    const verdict = element('th', 'col-verdict');
    verdict.scope = 'col';
    verdict.setAttribute('aria-sort', 'none');
    const verdictButton = element('button', 'sort', 'Test');
    verdictButton.type = 'button';
    verdictButton.title = 'Sort by verdict';
    verdictButton.addEventListener('click', () => this.sortBy('verdict'));
    verdict.append(verdictButton);
    this.headers.set('verdict', verdict);
    const save = element('th', 'col-save');
    save.scope = 'col';
    save.append(element('span', 'visually-hidden', 'Save'));
    row.append(verdict, save);
    head.append(row);
    this.table.append(head);
  }

  show(entries) {
    this.entries = entries;
    this.rows.clear();
    this.verdicts = new Map();
    this.sortColumn = null;
    for (const cell of this.headers.values()) cell.setAttribute('aria-sort', 'none');
    const rows = document.createDocumentFragment();
    for (const entry of entries) {
      const row = element('tr');
      row.dataset.index = String(entry.index);
      for (const column of COLUMNS) {
        const cell = element('td', `col-${column.id}`);
        cell.dataset.label = column.heading;
        if (column.id === 'name') {
          // The bare name as `deovk l` shows it, and under it the folder
          // part of a name that has one; the whole name is the tooltip.
          cell.append(appendVisibleName(element('span', 'bare'), entry.listing.name));
          const folder = entry.name.slice(0, entry.name.length - entry.bareName.length);
          if (folder !== '' && entry.name.endsWith(entry.bareName)) {
            cell.append(appendVisibleName(element('span', 'folder'), folder));
          }
          cell.title = visibleName(entry.name);
          cell.dir = 'ltr';
        } else {
          cell.textContent = column.text(entry);
        }
        row.append(cell);
      }
      const verdict = element('td', 'col-verdict');
      verdict.dataset.label = 'Test';
      const save = element('td', 'col-save');
      const button = element('button', 'save', 'Save');
      button.type = 'button';
      button.setAttribute('aria-label', `Save ${visibleName(entry.bareName)}`);
      button.disabled = entry.decodable !== 0;
      button.addEventListener('click', () => this.onSave(entry, button));
      save.append(button);
      row.append(verdict, save);
      rows.append(row);
      this.rows.set(entry.index, row);
    }
    this.body.replaceChildren(rows);
  }

  clearVerdicts() {
    this.verdicts = new Map();
    for (const row of this.rows.values()) {
      const cell = row.querySelector('.col-verdict');
      cell.textContent = '';
      cell.className = 'col-verdict';
    }
  }

  setVerdict({ index, code, verdict }) {
    this.verdicts.set(index, { code, verdict });
    const row = this.rows.get(index);
    if (!row) return;
    const cell = row.querySelector('.col-verdict');
    cell.textContent = verdict;
    cell.className = `col-verdict ${code === 0 ? 'ok' : 'bad'}`;
  }

  sortBy(id) {
    if (this.sortColumn === id) {
      this.sortDescending = !this.sortDescending;
    } else {
      this.sortColumn = id;
      this.sortDescending = false;
    }
    const column = COLUMNS.find((c) => c.id === id);
    const keyOf = column
      ? column.sort
      : (entry) => this.verdicts.get(entry.index)?.verdict ?? '\uffff';
    const numeric = column ? column.numeric : false;
    const order = [...this.entries].sort((a, b) => {
      const ka = keyOf(a);
      const kb = keyOf(b);
      const compared = numeric ? ka - kb : collator.compare(String(ka), String(kb));
      // Equal keys keep the archive's order, whichever the direction.
      return (this.sortDescending ? -compared : compared) || a.index - b.index;
    });
    for (const [other, cell] of this.headers) {
      cell.setAttribute('aria-sort', other === id ? (this.sortDescending ? 'descending' : 'ascending') : 'none');
    }
    this.body.append(...order.map((entry) => this.rows.get(entry.index)));
  }
}
