// Names of entries come from the archive, so they are hostile until shown
// otherwise: they only ever reach the page as text (textContent, never
// innerHTML), and the characters that would hide or disguise a name are
// shown as visible marks instead of acting.

// C0 controls and DEL get their Control Pictures (U+2400 block): a name
// with an escape or a carriage return shows where the byte is.
function controlPicture(code) {
  return String.fromCodePoint(code === 0x7f ? 0x2421 : 0x2400 + code);
}

// Characters that reorder or hide text: the bidirectional embeddings,
// overrides, isolates and marks, zero-width characters, C1 controls and the
// line and paragraph separators. Each shows as ⟦U+XXXX⟧, so that a right-to-
// left override cannot make "txt.exe" read as "exe.txt".
const INVISIBLE = /[\u0080-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff\ufff9-\ufffb]/u;

function codePointMark(code) {
  return `⟦U+${code.toString(16).toUpperCase().padStart(4, '0')}⟧`;
}

// The name as it is shown: every character of `name` that would act
// instead of show replaced by a visible mark; everything else as it is.
export function visibleName(name) {
  let shown = '';
  for (const character of name) {
    const code = character.codePointAt(0);
    if (code < 0x20 || code === 0x7f) {
      shown += controlPicture(code);
    } else if (INVISIBLE.test(character)) {
      shown += codePointMark(code);
    } else {
      shown += character;
    }
  }
  return shown;
}

// The folders and file name that `deovk x` gives an entry, or null where
// it refuses the entry: a name that starts at the root ('\' or '/'), holds
// a drive's ':' or climbs out by a '..' part. Both '\' and '/' separate
// folders; names made on hosts other than DOS are upper-cased in ASCII as
// `deovk x` does. Empty and '.' parts name the folder they are in.
export function extractPath(entry) {
  const name = entry.name;
  if (name.startsWith('\\') || name.startsWith('/') || name.includes(':')) {
    return null;
  }
  const parts = name.split(/[\\/]/);
  if (parts.includes('..')) {
    return null;
  }
  const kept = parts.filter((part) => part !== '' && part !== '.');
  if (kept.length === 0 || parts.at(-1) === '' || parts.at(-1) === '.') {
    return null;
  }
  return entry.hostOs === 0 ? kept : kept.map((part) => part.replace(/[a-z]+/g, (s) => s.toUpperCase()));
}
