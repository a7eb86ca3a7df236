// A disk's files as a table shown a page of rows at a time, so that
// thousands of files show at once. Each written file's name is a button:
// Tab reaches the table once, the arrow keys (and Home, End) move between
// its rows, Enter or Space chooses one. The pager's buttons stay in place,
// so the focus stays on them while the pages turn.
import { element, hex2, shiftJis, shown } from './dom.js';
import { say } from './text.js';

const PAGE_ROWS = 200;

const place = (pair) => (pair ? `${hex2(pair[0])} ${hex2(pair[1])}` : '');

// Which file took a row's place: with one folder for all disks, often a
// file of another disk, which its path alone does not tell.
const replacedText = ({ file, replacedBy }) => (replacedBy.disk === file.disk
  ? say('replaced', replacedBy.path)
  : say('replacedFromDisk', String(replacedBy.disk).padStart(3, '0'), replacedBy.path));

// rows: [{ entry, fileName, written, replacedBy, file }] (output.js);
// onChoose(row) when a file the output keeps is chosen. Returns { view, choose(rowIndex) }.
export function fileTable(rows, label, onChoose) {
  const kept = rows.filter((row) => row.written && !row.replacedBy).length;
  const pages = Math.max(1, Math.ceil(rows.length / PAGE_ROWS));
  let page = 0;
  let selected = -1;

  const previous = element('button', { type: 'button', class: 'plain previous', text: say('previous') });
  const next = element('button', { type: 'button', class: 'plain next', text: say('next') });
  const count = element('span', { class: 'count', 'data-files': kept, 'aria-live': 'polite' });
  const body = element('tbody');
  const head = element('tr', {}, ...['name', 'directory', 'size', 'start', 'end']
    .map((key) => element('th', { scope: 'col', text: say(key) })));
  const buttons = () => [...body.querySelectorAll('button.choose')];

  const render = () => {
    const first = page * PAGE_ROWS;
    const shownRows = rows.slice(first, first + PAGE_ROWS);
    body.replaceChildren(...shownRows.map((row, offset) => {
      const index = first + offset;
      const name = row.fileName ?? (row.entry ? shown(shiftJis.decode(row.entry.name)) : '');
      let cell;
      if (row.replacedBy) {
        // Written, then replaced by a later file of the same name: listed,
        // as the report lists it, but not a file of the output.
        cell = element('span', { class: 'replaced' }, element('s', { text: name }),
          ` (${replacedText(row)})`);
      } else if (row.written) {
        cell = element('button', { type: 'button', class: 'choose', tabindex: '-1',
          'aria-pressed': index === selected ? 'true' : 'false', text: name });
      } else {
        cell = element('span', { class: 'unwritten', text: name });  // the messages say why
      }
      return element('tr', { class: `file${index === selected ? ' selected' : ''}`, 'data-row': index },
        element('td', { class: 'name' }, cell),
        element('td', { text: row.file ? row.file.directory || '.' : '' }),
        element('td', { class: 'number', text: row.file ? row.file.size : '' }),
        element('td', { text: place(row.entry?.start) }),
        element('td', { text: place(row.entry?.end) }));
    }));
    // One row takes the Tab: the chosen one, or the first.
    const all = buttons();
    (all.find((button) => button.getAttribute('aria-pressed') === 'true') ?? all[0])?.setAttribute('tabindex', '0');
    count.textContent = say('rowsShown', rows.length ? first + 1 : 0, Math.min(rows.length, first + PAGE_ROWS), rows.length);
    previous.disabled = page === 0;
    next.disabled = page + 1 >= pages;
  };
  const turn = (by, from) => {
    page += by;
    render();
    // A button that became disabled loses the focus: give it to the other.
    if (from.disabled) (from === next ? previous : next).focus();
  };
  previous.addEventListener('click', () => turn(-1, previous));
  next.addEventListener('click', () => turn(1, next));

  const choose = (index, { focus = false } = {}) => {
    const row = rows[index];
    if (!row?.written || row.replacedBy) return;
    const wanted = Math.floor(index / PAGE_ROWS);
    if (wanted === page) {
      const before = body.querySelector('tr.selected');
      before?.classList.remove('selected');
      before?.querySelector('button.choose')?.setAttribute('aria-pressed', 'false');
      selected = index;
      const now = body.querySelector(`tr[data-row="${index}"]`);
      now.classList.add('selected');
      now.querySelector('button.choose').setAttribute('aria-pressed', 'true');
    } else {
      selected = index;
      page = wanted;
      render();
    }
    const button = body.querySelector(`tr[data-row="${index}"] button.choose`);
    for (const other of buttons()) other.setAttribute('tabindex', other === button ? '0' : '-1');
    if (focus) button.focus();
    onChoose(row);
  };
  body.addEventListener('click', (event) => {
    const row = event.target.closest('tr[data-row]');
    if (row) choose(Number(row.dataset.row), { focus: event.target.closest('button') !== null });
  });
  body.addEventListener('keydown', (event) => {
    const all = buttons();
    const at = all.indexOf(document.activeElement);
    if (at < 0) return;
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: all.length - 1,
                 PageDown: at + 10, PageUp: at - 10 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const target = all[Math.max(0, Math.min(all.length - 1, to))];
    for (const other of all) other.setAttribute('tabindex', other === target ? '0' : '-1');
    target.focus();
  });
  render();

  const view = element('div', { class: 'file-table' },
    element('div', { class: 'pager' }, previous, count, next),
    element('div', { class: 'table-scroll' },
      element('table', { class: 'files' }, element('caption', { class: 'visually-hidden', text: say('tableLabel', label) }),
        element('thead', {}, head), body)));
  return { view, choose };
}
