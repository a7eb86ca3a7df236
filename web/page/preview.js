// The preview of one file: its first 4 KiB as Shift-JIS text and as hex,
// where its sectors lie, and the button that saves it.
import { download, element, hex2, shiftJis } from './dom.js';
import { savedName } from './output.js';
import { say } from './text.js';

const PREVIEW_BYTES = 4096;

function hexDump(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 16) {
    const row = bytes.subarray(i, i + 16);
    text += `${i.toString(16).padStart(6, '0')}  ${[...row].map(hex2).join(' ').padEnd(48)}  ` +
      `${[...row].map((byte) => (byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.')).join('')}\n`;
  }
  return text;
}

export function emptyPreview() {
  return [element('h3', { text: say('preview') }), element('p', { class: 'hint', text: say('choosePreview') })];
}

// The preview's contents for a row whose file was written. The table shows
// before the files' data have come (extraction.js): until then the preview
// says so, and `problem` (text), when given, is why they will not come.
export function previewOf(row, sectorsText, problem = null) {
  const { file } = row;
  const name = row.fileName;
  if (!file.data) {
    return [
      element('h3', { text: say('previewOf', name, file.size) }),
      element('p', { class: 'sectors', text: sectorsText }),
      element('p', { class: 'hint waiting', text: problem ?? say('extracting') }),
    ];
  }
  const head = file.data.subarray(0, PREVIEW_BYTES);
  return [
    element('h3', {}, say('previewOf', name, file.size), ' ',
      element('button', { type: 'button', class: 'plain save-file', text: say('save'),
        'aria-label': `${say('save')} ${name}`,
        onclick: () => download(savedName(file), [file.data]) })),
    element('p', { class: 'sectors', text: sectorsText }),
    element('h4', { text: say('text') }),
    element('pre', { class: 'text', tabindex: '0', 'aria-label': say('textLabel', name), text: shiftJis.decode(head) }),
    element('h4', { text: say('hex') }),
    element('pre', { class: 'hex', tabindex: '0', 'aria-label': say('hexLabel', name), text: hexDump(head) }),
  ];
}
