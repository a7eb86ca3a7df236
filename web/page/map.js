// The map of a disk: a row per track, a column per sector number found on
// the disk (numbers outside 1 to 64 included: a sector's R is any byte),
// each cell coloured by what holds it, with a key that names the files.
import { element, shiftJis, shown } from './dom.js';
import { say } from './text.js';

const TRACKS = 164;

// The sectors an entry or a fixed area holds, as the extraction reads
// them: sector after sector, from the start to the track's last sector,
// then the next track from sector 1. Calls visit(track, sector) for each.
function walkSectors(disk, holder, visit) {
  const { sectorsPerTrack, sectorSize } = disk.geometry ?? {};
  let track;
  let sector;
  let count;
  if (holder.area) {
    ({ track, sector } = holder.area);
    count = Math.ceil(holder.area.length / 256);
  } else {
    if (!(sectorSize > 0) || holder.entry.size <= 0) return;
    [track, sector] = holder.entry.start;
    count = Math.ceil(holder.entry.size / sectorSize);
  }
  for (let i = 0; i < count && track < TRACKS; ++i) {
    visit(track, sector);
    if (sector === sectorsPerTrack) {
      ++track;
      sector = 1;
    } else {
      ++sector;
    }
  }
}

// What holds each sector, the later of two holders winning: "track:sector"
// -> { kind ('directory', 'area' or 'file'), index, name }.
export function sectorOwners(disk) {
  const owners = new Map();
  const { sectorsPerTrack } = disk.geometry ?? {};
  if (sectorsPerTrack > 0) {
    for (let r = 1; r <= sectorsPerTrack; ++r) owners.set(`1:${r}`, { kind: 'directory' });
  }
  for (const area of disk.areas) {
    const owner = { kind: 'area', name: area.name };
    walkSectors(disk, { area }, (track, sector) => owners.set(`${track}:${sector}`, owner));
  }
  for (const entry of disk.entries) {
    const owner = { kind: 'file', index: entry.index };
    walkSectors(disk, { entry }, (track, sector) => owners.set(`${track}:${sector}`, owner));
  }
  return owners;
}

// What highlight() takes for a table's row: its entry's index, or its
// fixed area's key.
export const mapKeyOf = (row) => (row.entry ? row.entry.index : row.area ? `area:${row.area.name}` : null);

export const colour = (index) => `hsl(${(index * 137.508) % 360} 62% ${50 + (index % 3) * 8}%)`;

// The sectors of one entry ({ entry }) or fixed area ({ area }) in words:
// "track 2, sectors 1–16; track 3, ...".
export function describeSectors(disk, holder) {
  const byTrack = new Map();
  walkSectors(disk, holder, (track, sector) => {
    if (!byTrack.has(track)) byTrack.set(track, []);
    byTrack.get(track).push(sector);
  });
  if (!byTrack.size) return say('noSectors');
  const ranges = [];
  for (const track of [...byTrack.keys()].sort((a, b) => a - b)) {
    const sectors = [...new Set(byTrack.get(track))].sort((a, b) => a - b);
    let first = sectors[0];
    for (let i = 1; i <= sectors.length; ++i) {
      if (i === sectors.length || sectors[i] !== sectors[i - 1] + 1) {
        ranges.push(say('sectorRange', track, first, sectors[i - 1]));
        first = sectors[i];
      }
    }
  }
  return say('sectorsOf', ranges.join('; '));
}

// Track `track`'s sector records, as api.js hands them over in
// disk.sectors: where each track's records start (165 numbers), then C, H,
// R, N and data size of each.
const TRACK_STARTS = TRACKS + 1;
function forEachRecord(disk, track, visit) {
  const { sectors } = disk;
  for (let i = sectors[track]; i < sectors[track + 1]; ++i) {
    const at = TRACK_STARTS + 5 * i;
    visit(sectors[at + 2], sectors[at + 4]);  // R, data size
  }
}

// How long one piece of drawing may hold the page's thread.
const PIECE_MS = 12;

// Makes the map's frame at once and its cells later: when it is first
// seen (or about to be), a few tracks at a time between frames, so that
// neither opening many disks nor a large map holds the page. The grid's
// data-drawn is set once every cell is there. `label` names the disk
// ("000"), `place` the image it is on; `onChoose(entryIndex)` is called
// when a sector or a key's file is chosen; highlight(mapKeyOf(row)) marks
// the sectors of one file or fixed area. The key is one stop of the Tab
// key, its files reached with the arrow keys, as the table's are.
export function drawMap(disk, label, place, owners, onChoose) {
  const sectorSize = disk.geometry?.sectorSize ?? 256;
  const names = new Map(disk.entries.map((entry) => [entry.index, shown(shiftJis.decode(entry.name))]));
  let lastTrack = -1;
  const numbers = new Set();
  const present = [];
  for (let track = 0; track < TRACKS; ++track) {
    const byR = new Map();
    forEachRecord(disk, track, (r, dataSize) => {
      lastTrack = track;
      numbers.add(r);
      if (!byR.has(r)) byR.set(r, dataSize);  // the search finds the first
    });
    present.push(byR);
  }
  for (const [key, owner] of owners) {
    const [track, sector] = key.split(':').map(Number);
    if (owner.kind !== 'directory') lastTrack = Math.max(lastTrack, track);
    if (sector <= 255) numbers.add(sector);
  }
  const columns = [...numbers].sort((a, b) => a - b);
  // The files the map shows, in the order their first cell comes: the key.
  const keyFiles = new Set();
  for (let track = 0; track <= lastTrack; ++track) {
    for (const sector of columns) {
      const owner = owners.get(`${track}:${sector}`);
      if (owner?.kind === 'file') keyFiles.add(owner.index);
    }
  }
  const grid = element('div', { class: 'map-grid', role: 'img',
    'aria-label': `${say('mapLabel', label)}: ${lastTrack + 1} × ${columns.length}` });
  grid.style.gridTemplateColumns = `max-content repeat(${columns.length}, minmax(12px, 1fr))`;
  grid.append(element('div', { class: 'corner', text: say('mapTrack') }));
  for (const sector of columns) grid.append(element('div', { class: 'number', text: sector }));
  // The files and fixed areas that have cells on the map, which may be drawn
  // only later. Fixed areas may share sectors (a system's areas overlap on
  // real disks), so each area's cells are its own sectors, whoever the map
  // shows as their holder.
  const shownHolders = new Set(keyFiles);
  const areaSectors = disk.areas.map((area) => {
    const sectors = new Set();
    walkSectors(disk, { area }, (track, sector) => sectors.add(`${track}:${sector}`));
    return [`area:${area.name}`, sectors];
  });
  for (const [key] of areaSectors) shownHolders.add(key);
  const cellsOf = new Map();  // entry index, or a fixed area's key -> its cells
  const addCell = (key, cell) => {
    if (!cellsOf.has(key)) cellsOf.set(key, []);
    cellsOf.get(key).push(cell);
    if (key === chosen) cell.classList.add('chosen');
  };
  let chosen = null;

  const drawTrack = (track, into) => {
    into.append(element('div', { class: 'label', text: track }));
    for (const sector of columns) {
      const dataSize = present[track].get(sector);
      const owner = owners.get(`${track}:${sector}`);
      const cell = document.createElement('div');
      cell.className = 'cell';
      cell.dataset.track = track;
      cell.dataset.sector = sector;
      let title = say('mapCell', track, sector);
      if (owner?.kind === 'file') {
        cell.classList.add('file');
        cell.style.setProperty('--colour', colour(owner.index));
        cell.dataset.file = owner.index;
        addCell(owner.index, cell);
        title += ` — ${names.get(owner.index)}`;
      } else if (owner) {
        cell.classList.add(owner.kind);
        title += ` — ${owner.kind === 'area' ? owner.name : say('mapDirectory')}`;
      } else if (dataSize === undefined) {
        cell.classList.add('absent');
      }
      if (owner && dataSize === undefined) {
        cell.classList.add('missing');
        title += ` (${say('mapMissing')})`;
      } else if (dataSize !== undefined && dataSize < sectorSize) {
        cell.classList.add('short');
        title += ` (${say('mapShortBytes', dataSize)})`;
      }
      for (const [key, sectors] of areaSectors) if (sectors.has(`${track}:${sector}`)) addCell(key, cell);
      cell.title = title;
      into.append(cell);
    }
  };
  // The cells are made apart from the page and join it at once: a grid
  // laid out again for every piece cost more than making it.
  let nextTrack = 0;
  const rows = document.createDocumentFragment();
  const drawSome = () => {
    const started = performance.now();
    while (nextTrack <= lastTrack && performance.now() - started < PIECE_MS) drawTrack(nextTrack++, rows);
    if (nextTrack <= lastTrack) {
      setTimeout(drawSome, 0);
    } else {
      grid.append(rows);
      grid.dataset.drawn = 'true';
    }
  };
  grid.addEventListener('click', (event) => {
    const file = event.target.closest('.cell[data-file]')?.dataset.file;
    if (file !== undefined) onChoose(Number(file));
  });

  const swatch = (text, kind) => element('li', { class: `swatch ${kind}` }, element('span', { class: 'chip' }), text);
  const keyButtons = new Map();
  const keyList = element('ul', { class: 'key-files' });
  for (const index of keyFiles) {
    const button = element('button', { type: 'button', class: 'key-file', tabindex: '-1', 'aria-pressed': 'false',
      onclick: () => onChoose(index) }, element('span', { class: 'chip' }), names.get(index));
    button.style.setProperty('--colour', colour(index));
    keyButtons.set(index, button);
    keyList.append(element('li', {}, button));
  }
  // One button of the key takes the Tab: the chosen file's, or the first.
  const takeTab = (button) => {
    for (const other of keyButtons.values()) other.setAttribute('tabindex', other === button ? '0' : '-1');
  };
  takeTab(keyButtons.values().next().value);
  keyList.addEventListener('keydown', (event) => {
    const all = [...keyButtons.values()];
    const at = all.indexOf(document.activeElement);
    if (at < 0) return;
    const to = { ArrowDown: at + 1, ArrowRight: at + 1, ArrowUp: at - 1, ArrowLeft: at - 1, Home: 0,
                 End: all.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const target = all[Math.max(0, Math.min(all.length - 1, to))];
    takeTab(target);
    target.focus();
  });
  const highlight = (key) => {
    for (const cell of cellsOf.get(chosen) ?? []) cell.classList.remove('chosen');
    keyButtons.get(chosen)?.setAttribute('aria-pressed', 'false');
    chosen = key;
    grid.classList.toggle('has-chosen', shownHolders.has(chosen));
    for (const cell of cellsOf.get(chosen) ?? []) cell.classList.add('chosen');
    const button = keyButtons.get(chosen);
    if (button) {
      button.setAttribute('aria-pressed', 'true');
      takeTab(button);
    }
  };
  const scroller = element('div', { class: 'map-scroll', tabindex: '0', role: 'region',
    'aria-label': `${say('mapLabel', label)} (${place})` }, grid);
  // What changes inside lays out only the map.
  scroller.style.contain = 'content';
  const view = element('div', { class: 'map' },
    element('h3', { text: say('map') }),
    element('p', { class: 'help', text: say('mapHelp') }),
    // Its own scroller, for disks whose sector numbers run wide.
    scroller,
    element('h4', { text: say('mapKey') }),
    element('ul', { class: 'legend' },
      swatch(say('mapDirectory'), 'directory'), swatch(say('mapArea'), 'area'), swatch(say('mapFree'), 'free'),
      swatch(say('mapShort'), 'short'), swatch(say('mapMissing'), 'missing')),
    keyList);
  drawWhenSeen(scroller, drawSome);
  return { view, highlight };
}

// The maps waiting to be seen: their scroller -> what draws them. An
// observed element stays alive, and with it its image's files, so a map
// removed before it was seen is forgotten as it goes.
const waiting = new Map();
let seen = null;
let removals = null;
const forget = (target) => {
  waiting.delete(target);
  seen.unobserve(target);
  if (!waiting.size) removals.disconnect();
};
function drawWhenSeen(target, draw) {
  if (typeof IntersectionObserver !== 'function') {
    draw();
    return;
  }
  seen ??= new IntersectionObserver((changes) => {
    for (const { target: near, isIntersecting } of changes) {
      const drawIt = waiting.get(near);
      if (!isIntersecting || !drawIt) continue;
      forget(near);
      drawIt();
    }
  }, { rootMargin: '400px 0px' });
  removals ??= new MutationObserver((records) => {
    for (const { removedNodes } of records) {
      for (const node of removedNodes) {
        for (const target of [...waiting.keys()]) if (node.contains(target)) forget(target);
      }
    }
  });
  if (!waiting.size) removals.observe(document.body, { childList: true, subtree: true });
  waiting.set(target, draw);
  seen.observe(target);
}
