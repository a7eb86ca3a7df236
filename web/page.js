// The page: images dropped or chosen are extracted by the module
// (createExtractor, api.js) in this page, and shown disk by disk: the
// report, the files, a preview, and a map of the disk's sectors. Files are
// saved one by one or all as a .zip (fflate). Nothing leaves the page.
'use strict';

const japanese = (navigator.language || '').toLowerCase().startsWith('ja');
const TEXT = {
  title: ['D88 image extractor', 'D88 イメージ展開'],
  intro: [
    'Opens floppy-disk images in the D88 format (.d88, .d77) and gives you the files on every disk.',
    'D88 形式のフロッピーディスクイメージ（.d88、.d77）を開き、各ディスクのファイルを取り出します。',
  ],
  offline: [
    'Everything happens in this page: once it has loaded it makes no network access at all, and your images never leave your computer.',
    '処理はすべてこのページの中で行われます。読み込み後はネットワークに一切アクセスせず、イメージがお使いのコンピューターの外に出ることはありません。',
  ],
  drop: ['Drop D88 images here', 'ここに D88 イメージをドロップ'],
  choose: ['Choose images…', 'イメージを選ぶ…'],
  directories: [
    'One folder per disk (000, 001, …); unticked, all disks share one folder (-d)',
    'ディスクごとにフォルダー（000、001、…）を作る（外すと全ディスクを一つのフォルダーに：-d）',
  ],
  footer: ['d88extract, compiled to WebAssembly.', 'd88extract（WebAssembly 版）'],
  saveAll: ['Save all as .zip', 'すべて .zip で保存'],
  save: ['Save', '保存'],
  files: ['files', 'ファイル'],
  disks: ['disks', 'ディスク'],
  status: ['exit status', '終了ステータス'],
  name: ['Name', '名前'],
  size: ['Size', 'サイズ'],
  start: ['Start', '開始'],
  end: ['End', '終了'],
  directory: ['Folder', 'フォルダー'],
  previous: ['Previous', '前へ'],
  next: ['Next', '次へ'],
  rows: ['rows', '行'],
  of: ['of', '/'],
  report: ['Report', 'レポート'],
  map: ['Map of the disk (tracks × sectors)', 'ディスクのマップ（トラック × セクタ）'],
  mapDirectory: ['directory', 'ディレクトリ'],
  mapArea: ['system area', 'システム領域'],
  mapFree: ['other sector', 'その他のセクタ'],
  mapShort: ['short sector', '短いセクタ'],
  mapMissing: ['missing sector', '欠けたセクタ'],
  preview: ['Preview', 'プレビュー'],
  text: ['Text (Shift-JIS)', 'テキスト（Shift-JIS）'],
  hex: ['Hex', '16 進'],
  choosePreview: ['Choose a file to see it here.', 'ファイルを選ぶとここに表示します。'],
  notImage: ['No disk could be read.', '読めるディスクがありません。'],
  working: ['Reading…', '読み込み中…'],
};
const say = (key) => TEXT[key][japanese ? 1 : 0];
document.documentElement.lang = japanese ? 'ja' : 'en';
for (const element of document.querySelectorAll('[data-text]')) {
  element.textContent = say(element.dataset.text);
}

const shiftJis = new TextDecoder('shift_jis');
const PAGE_ROWS = 200;
let extractorPromise = null;
const extractor = () => (extractorPromise ??= createExtractor());

function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value == null) continue;
    if (key === 'text') made.textContent = value;
    else if (key === 'class') made.className = value;
    else if (key.startsWith('on')) made.addEventListener(key.slice(2), value);
    else made.setAttribute(key, value);
  }
  for (const child of children) if (child != null) made.append(child);
  return made;
}

const hex2 = (value) => value.toString(16).padStart(2, '0');
// A disk's name or a file's, as the page shows it: control characters as
// \xNN, as a terminal shows them.
const shown = (text) => text.replace(/[\u0000-\u001f\u007f-\u009f]/g,
  (c) => `\\x${hex2(c.charCodeAt(0))}`);

function download(name, blob) {
  const link = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// A file's name as a file system of today takes it: decoded, without
// separators or control characters.
const safeName = (name) => name.replace(/[\u0000-\u001f\u007f\\/]/g, '_');
const zipPath = (file) => (file.directory ? `${file.directory}/` : '') + safeName(file.displayName);

// The sectors each entry and area holds, as the extraction reads them:
// sector after sector, from the start to the track's last sector, then the
// next track from sector 1.
function sectorOwners(disk) {
  const owners = new Map();  // "track:sector" -> { kind, index }
  const { sectorsPerTrack, sectorSize } = disk.geometry ?? {};
  const claim = (track, sector, count, owner, step) => {
    for (let i = 0; i < count && track < 164; ++i) {
      owners.set(`${track}:${sector}`, owner);
      if (sector === step) { ++track; sector = 1; } else { ++sector; }
    }
  };
  if (sectorsPerTrack > 0) {
    for (let r = 1; r <= sectorsPerTrack; ++r) owners.set(`1:${r}`, { kind: 'directory' });
  }
  for (const area of disk.areas) {
    claim(area.track, area.sector, Math.ceil(area.length / 256), { kind: 'area', name: area.name },
          sectorsPerTrack);
  }
  if (sectorSize > 0) {
    for (const entry of disk.entries) {
      if (entry.size <= 0) continue;
      claim(entry.start[0], entry.start[1], Math.ceil(entry.size / sectorSize),
            { kind: 'file', index: entry.index }, sectorsPerTrack);
    }
  }
  return owners;
}

const colour = (index) => `hsl(${(index * 137.508) % 360} 62% ${50 + (index % 3) * 8}%)`;

function drawMap(disk) {
  const owners = sectorOwners(disk);
  const sectorSize = disk.geometry?.sectorSize ?? 256;
  let lastTrack = -1;
  let widest = 0;
  const present = disk.tracks.map((records, track) => {
    const byR = new Map(records.map((record) => [record[2], record]));
    if (records.length) lastTrack = track;
    widest = Math.max(widest, ...records.map((record) => record[2]));
    return byR;
  });
  for (const key of owners.keys()) {
    const [track, sector] = key.split(':').map(Number);
    if (owners.get(key).kind !== 'directory') lastTrack = Math.max(lastTrack, track);
    widest = Math.max(widest, sector);
  }
  widest = Math.min(Math.max(widest, 1), 64);
  const grid = element('div', { class: 'map-grid' });
  grid.style.gridTemplateColumns = `2.5em repeat(${widest}, minmax(9px, 1fr))`;
  for (let track = 0; track <= lastTrack; ++track) {
    grid.append(element('div', { class: 'label', text: track }));
    for (let sector = 1; sector <= widest; ++sector) {
      const record = present[track].get(sector);
      const owner = owners.get(`${track}:${sector}`);
      const cell = element('div', { class: 'cell', 'data-track': track, 'data-sector': sector });
      let title = `track ${track}, sector ${sector}`;
      if (owner?.kind === 'file') {
        cell.classList.add('file');
        cell.style.setProperty('--colour', colour(owner.index));
        cell.dataset.file = owner.index;
        const entry = disk.entries.find((candidate) => candidate.index === owner.index);
        title += ` — ${shown(shiftJis.decode(entry.name))}`;
      } else if (owner) {
        cell.classList.add(owner.kind);
        title += ` — ${owner.kind === 'area' ? owner.name : say('mapDirectory')}`;
      } else if (!record) {
        cell.classList.add('absent');
      }
      if (owner && !record) {
        cell.classList.add('missing');
        title += ` (${say('mapMissing')})`;
      } else if (record && record[4] < sectorSize) {
        cell.classList.add('short');
        title += ` (${say('mapShort')}: ${record[4]})`;
      }
      cell.title = title;
      grid.append(cell);
    }
  }
  const swatch = (text, value, outline) =>
    element('span', { text, style: `--swatch:${value};${outline ? `--outline:${outline}` : ''}` });
  return element('div', { class: 'map' },
    element('h3', { text: say('map') }),
    element('div', { class: 'legend' },
      swatch(say('mapDirectory'), '#444c56'), swatch(say('mapArea'), '#8b5cf6'),
      swatch(say('mapFree'), '#e9edf1'), swatch(say('mapShort'), '#e9edf1', '2px solid #e0a100'),
      swatch(say('mapMissing'), '#fff', '2px solid #b3261e')),
    grid);
}

function preview(file) {
  const head = file.data.subarray(0, 4096);
  let hex = '';
  for (let i = 0; i < head.length; i += 16) {
    const row = head.subarray(i, i + 16);
    hex += `${i.toString(16).padStart(6, '0')}  ${[...row].map(hex2).join(' ').padEnd(48)}  ` +
      `${[...row].map((byte) => (byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.')).join('')}\n`;
  }
  return element('div', { class: 'preview' },
    element('h3', {},
      `${say('preview')}: ${shown(file.displayName)} (${file.data.length} B) `,
      element('button', { class: 'plain save-file', text: say('save'),
        onclick: () => download(safeName(file.displayName), new Blob([file.data])) })),
    element('h4', { text: say('text') }),
    element('pre', { class: 'text', text: shiftJis.decode(head) }),
    element('h4', { text: say('hex') }),
    element('pre', { class: 'hex', text: hex }));
}

// The disk's files as a table of pages, so that thousands of rows show at
// once. Rows are the files as written, each with its entry's start and end.
function fileTable(disk, files, showPreview) {
  const entries = new Map(disk.entries.map((entry) => [entry.index, entry]));
  const holder = element('div');
  let page = 0;
  const render = () => {
    const pages = Math.max(1, Math.ceil(files.length / PAGE_ROWS));
    const body = element('tbody');
    for (const file of files.slice(page * PAGE_ROWS, (page + 1) * PAGE_ROWS)) {
      const entry = entries.get(file.entry);
      const place = (pair) => (pair ? `${hex2(pair[0])} ${hex2(pair[1])}` : '');
      const row = element('tr', { class: 'file' },
        element('td', { class: 'name', text: shown(file.displayName) }),
        element('td', { text: file.directory || '.' }),
        element('td', { text: file.data.length }),
        element('td', { text: place(entry?.start) }),
        element('td', { text: place(entry?.end) }));
      row.addEventListener('click', () => {
        holder.querySelector('tr.selected')?.classList.remove('selected');
        row.classList.add('selected');
        showPreview(file);
      });
      body.append(row);
    }
    const head = element('tr', {}, ...['name', 'directory', 'size', 'start', 'end']
      .map((key) => element('th', { text: say(key) })));
    holder.replaceChildren(
      element('div', { class: 'pager' },
        element('button', { class: 'plain', text: say('previous'), disabled: page === 0 ? '' : null,
          onclick: () => { --page; render(); } }),
        element('span', { class: 'count', 'data-files': files.length,
          text: `${page * PAGE_ROWS + (files.length ? 1 : 0)}–${Math.min(files.length, (page + 1) * PAGE_ROWS)} ${say('of')} ${files.length} ${say('files')}` }),
        element('button', { class: 'plain', text: say('next'),
          disabled: page + 1 >= pages ? '' : null, onclick: () => { ++page; render(); } })),
      element('table', { class: 'files' }, element('thead', {}, head), body));
  };
  render();
  return holder;
}

function showImage(name, result) {
  const { status, report, messages, files, disks } = result;
  const messageLines = shiftJis.decode(messages).split('\n').filter(Boolean);
  const stem = name.replace(/\.[^.]*$/, '') || name;
  const section = element('section', { class: 'image', 'data-image': name });
  section.append(
    element('h2', { text: name }),
    element('div', { class: 'summary' },
      `${disks.length} ${say('disks')}, ${files.length} ${say('files')}, `,
      element('span', { class: `status status-${status}`, 'data-status': status,
        text: `${say('status')} ${status}` }), ' ',
      element('button', { class: 'save-all', text: say('saveAll'), disabled: files.length ? null : '',
        onclick: () => {
          const entries = {};
          for (const file of files) entries[zipPath(file)] = file.data;
          download(`${stem}.zip`, new Blob([fflate.zipSync(entries, { level: 6 })]));
        } })));
  // Messages about one disk start with its directory ("000") or, with -d,
  // stand in the order of the report: those without a disk are the image's.
  const diskOf = (line) => /^d88extract: (\d{3})[:/]/.exec(line)?.[1];
  const general = messageLines.filter((line) => diskOf(line) === undefined);
  if (general.length) section.append(element('div', { class: 'messages', text: general.join('\n') }));
  if (!disks.length && !general.length) section.append(element('p', { text: say('notImage') }));
  // Each disk's part of the report runs from its heading to the next one's.
  const starts = disks.map((disk) => disk.reportStart);
  disks.forEach((disk, position) => {
    const label = String(disk.index).padStart(3, '0');
    const own = files.filter((file) => file.disk === disk.index);
    const part = shiftJis.decode(report.subarray(starts[position], starts[position + 1] ?? report.length));
    const geometry = disk.geometry
      ? `N=${disk.geometry.sizeCode}, ${disk.geometry.sectorsPerTrack} × ${disk.geometry.sectorSize} B` : '';
    const details = element('details', { class: 'disk', 'data-disk': label },
      element('summary', {}, `${label}  [${shown(shiftJis.decode(disk.name))}]`,
        element('span', { class: 'geometry', text: `${geometry} · ${own.length} ${say('files')}` })));
    if (position === 0) details.open = true;
    const diskMessages = messageLines.filter((line) => diskOf(line) === label);
    const body = element('div', { class: 'disk-body' });
    const previewHolder = element('div', { class: 'preview' }, say('choosePreview'));
    body.append(
      element('div', {}, element('h3', { text: say('report') }), element('pre', { class: 'report', text: part }),
        diskMessages.length ? element('div', { class: 'messages', text: diskMessages.join('\n') }) : null),
      element('div', {}, fileTable(disk, own, (file) => previewHolder.replaceChildren(...preview(file).childNodes))),
      previewHolder);
    let drawn = false;
    const draw = () => { if (!drawn && details.open) { drawn = true; body.append(drawMap(disk)); } };
    details.addEventListener('toggle', draw);
    details.append(body);
    draw();
    section.append(details);
  });
  document.getElementById('images').prepend(section);
}

async function openFiles(fileList) {
  const diskDirectories = document.getElementById('disk-directories').checked;
  for (const file of fileList) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const module = await extractor();
    const started = performance.now();
    const result = await module.extract(bytes, { name: file.name, diskDirectories });
    // How long the extraction itself took, for the tests' timing.
    document.body.dataset.extractMs = (performance.now() - started).toFixed(1);
    showImage(file.name, result);
  }
}

const drop = document.getElementById('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  openFiles(event.dataTransfer.files);
});
document.getElementById('choose').addEventListener('change', (event) => {
  openFiles(event.target.files);
  event.target.value = '';
});
