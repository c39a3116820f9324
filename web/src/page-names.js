// Names of entries come from the archive, so they are hostile until shown
// otherwise: they only ever reach the page as text (textContent, never
// innerHTML), and the characters that would hide or disguise a name are
// shown as visible marks instead of acting.

// C0 controls and DEL show by their names, as ⟦ESC⟧: a name with an escape
// or a carriage return shows where the byte is, in any font.
const CONTROL_NAMES = ['NUL', 'SOH', 'STX', 'ETX', 'EOT', 'ENQ', 'ACK', 'BEL', 'BS', 'HT', 'LF', 'VT', 'FF', 'CR',
  'SO', 'SI', 'DLE', 'DC1', 'DC2', 'DC3', 'DC4', 'NAK', 'SYN', 'ETB', 'CAN', 'EM', 'SUB', 'ESC', 'FS', 'GS', 'RS', 'US'];

// Characters that reorder or hide text: the bidirectional embeddings,
// overrides, isolates and marks, zero-width characters, C1 controls and the
// line and paragraph separators. Each shows as ⟦U+XXXX⟧, so that a right-to-
// left override cannot make "txt.exe" read as "exe.txt".
const INVISIBLE = /[\u0080-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff\ufff9-\ufffb]/u;

// The mark for `character`, or null when it shows as itself.
function markOf(character) {
  const code = character.codePointAt(0);
  if (code < 0x20) return `⟦${CONTROL_NAMES[code]}⟧`;
  if (code === 0x7f) return '⟦DEL⟧';
  if (INVISIBLE.test(character)) return `⟦U+${code.toString(16).toUpperCase().padStart(4, '0')}⟧`;
  return null;
}

// The name as it is shown: every character of `name` that would act
// instead of show replaced by a visible mark; everything else as it is.
export function visibleName(name) {
  let shown = '';
  for (const character of name) shown += markOf(character) ?? character;
  return shown;
}

// Appends the name as shown to `element`: text nodes, and each mark in a
// span of its own so that it stands apart from the name's own characters.
export function appendVisibleName(element, name) {
  let run = '';
  for (const character of name) {
    const mark = markOf(character);
    if (mark === null) {
      run += character;
      continue;
    }
    if (run !== '') element.append(document.createTextNode(run));
    run = '';
    const span = document.createElement('span');
    span.className = 'mark';
    span.textContent = mark;
    element.append(span);
  }
  if (run !== '') element.append(document.createTextNode(run));
  return element;
}
