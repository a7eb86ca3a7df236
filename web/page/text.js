// The page's words, in English and in Japanese: the browser's first
// language chooses. An entry is a pair of texts, or of functions of the
// numbers and names the text holds (counts take their plural there).

export const japanese = (navigator.language || '').toLowerCase().startsWith('ja');

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

const KIND_WORDS = {
  lzh: 'an lzh archive', '7z': 'a 7z archive', rar: 'a rar archive', cab: 'a cab archive', tar: 'a tar archive',
  bzip2: 'a bzip2 file', xz: 'an xz file', zstd: 'a zstd file',
};
const MANY_FILES = new Set(['lzh', '7z', 'rar', 'cab', 'tar']);

const TEXT = {
  title: ['D88 image extractor', 'D88 イメージ展開'],
  intro: [
    'Opens floppy-disk images in the D88 format (.d88, .d77), also in the .zip or .gz they came in, and gives you the files on every disk.',
    'D88 形式のフロッピーディスクイメージ（.d88、.d77。入っていた .zip や .gz のままでも可）を開き、各ディスクのファイルを取り出します。',
  ],
  offline: [
    'Everything happens in this page: once it has loaded it makes no network access at all, and your images never leave your computer.',
    '処理はすべてこのページの中で行われます。読み込み後はネットワークに一切アクセスせず、イメージがお使いのコンピューターの外に出ることはありません。',
  ],
  openHeading: ['Open images', 'イメージを開く'],
  drop: ['Drop D88 images or their .zip here, or', 'ここに D88 イメージか .zip をドロップするか、'],
  choose: ['Choose images…', 'イメージを選ぶ…'],
  directories: [
    'One folder per disk (000, 001, …); unticked, all disks share one folder (-d)',
    'ディスクごとにフォルダー（000、001、…）を作る（外すと全ディスクを一つのフォルダーに：-d）',
  ],
  imagesHeading: ['Images', 'イメージ'],
  footer: ['d88extract, compiled to WebAssembly.', 'd88extract（WebAssembly 版）'],
  saveAll: ['Save all as .zip', 'すべて .zip で保存'],
  // Its name for a screen reader, which finds one such button per image:
  // the words shown first, so that a spoken "Save all" still finds it.
  saveAllLabel: [(name) => `Save all as .zip (${name})`, (name) => `すべて .zip で保存（${name}）`],
  save: ['Save', '保存'],
  remove: ['Remove', '閉じる'],
  removeLabel: [(name) => `Remove ${name}`, (name) => `${name} を閉じる`],
  files: [(count) => plural(count, 'file', 'files'), (count) => `${count} ファイル`],
  disks: [(count) => plural(count, 'disk', 'disks'), (count) => `${count} ディスク`],
  status: [(status) => `exit status ${status}`, (status) => `終了ステータス ${status}`],
  geometry: [
    (sizeCode, perTrack, size) => `N=${sizeCode}, ${plural(perTrack, 'sector', 'sectors')} of ${size} bytes per track`,
    (sizeCode, perTrack, size) => `N=${sizeCode}、1 トラック ${perTrack} セクタ × ${size} バイト`,
  ],
  name: ['Name', '名前'],
  directory: ['Folder', 'フォルダー'],
  size: ['Size', 'サイズ'],
  start: ['Start', '開始'],
  end: ['End', '終了'],
  tableLabel: [(disk) => `Files of disk ${disk}`, (disk) => `ディスク ${disk} のファイル`],
  previous: ['Previous', '前へ'],
  next: ['Next', '次へ'],
  rowsShown: [
    (first, last, total) => `${first}–${last} of ${plural(total, 'row', 'rows')}`,
    (first, last, total) => `${first}–${last} / ${total} 行`,
  ],
  replaced: [(by) => `replaced by ${by}`, (by) => `${by} で置き換え`],
  replacedFromDisk: [(disk, by) => `replaced by disk ${disk}'s ${by}`, (disk, by) => `ディスク ${disk} の ${by} で置き換え`],
  report: ['Report', 'レポート'],
  reportLabel: [(disk) => `Report of disk ${disk}`, (disk) => `ディスク ${disk} のレポート`],
  nativeMessages: ['The messages as the program gives them', 'メッセージの原文（英語）'],
  map: ['Map of the disk', 'ディスクのマップ'],
  mapHelp: [
    'Rows are tracks, columns are sector numbers. Choose a file in the key or the table to highlight its sectors; choose a sector to choose its file.',
    '行がトラック、列がセクタ番号です。凡例か表でファイルを選ぶとそのセクタを強調します。セクタを選ぶとそのファイルを選びます。',
  ],
  mapLabel: [(disk) => `Map of disk ${disk}`, (disk) => `ディスク ${disk} のマップ`],
  mapTrack: ['Track', 'トラック'],
  mapKey: ['Key', '凡例'],
  mapDirectory: ['directory', 'ディレクトリ'],
  mapArea: ['system area', 'システム領域'],
  mapFree: ['other sector', 'その他のセクタ'],
  mapShort: ['short sector', '短いセクタ'],
  mapMissing: ['missing sector', '欠けたセクタ'],
  mapCell: [(track, sector) => `track ${track}, sector ${sector}`, (track, sector) => `トラック ${track}、セクタ ${sector}`],
  mapShortBytes: [(bytes) => `short sector: ${bytes} bytes`, (bytes) => `短いセクタ：${bytes} バイト`],
  sectorsOf: [
    (ranges) => `On the disk: ${ranges}.`,
    (ranges) => `ディスク上の位置：${ranges}。`,
  ],
  sectorRange: [
    (track, first, last) => `track ${track}, sector${first === last ? ` ${first}` : `s ${first}–${last}`}`,
    (track, first, last) => `トラック ${track} セクタ ${first === last ? first : `${first}–${last}`}`,
  ],
  noSectors: ['It holds no sector.', 'セクタを持ちません。'],
  preview: ['Preview', 'プレビュー'],
  previewOf: [(name, size) => `Preview: ${name} (${size} bytes)`, (name, size) => `プレビュー：${name}（${size} バイト）`],
  text: ['Text (Shift-JIS)', 'テキスト（Shift-JIS）'],
  hex: ['Hex', '16 進'],
  textLabel: [(name) => `${name} as text`, (name) => `${name} のテキスト`],
  hexLabel: [(name) => `${name} in hex`, (name) => `${name} の 16 進`],
  choosePreview: ['Choose a file to see it here.', 'ファイルを選ぶとここに表示します。'],
  notImage: ['No disk could be read.', '読めるディスクがありません。'],
  waiting: ['Waiting…', '待機中…'],
  reading: [(percent) => `Reading… ${percent}%`, (percent) => `読み込み中… ${percent}%`],
  extracting: ['Extracting…', '展開中…'],
  zipping: [(percent) => `Making the .zip… ${percent}%`, (percent) => `.zip を作成中… ${percent}%`],
  zipped: [(name) => `${name} is ready.`, (name) => `${name} を作成しました。`],
  renamedInZip: [
    (count) => `${plural(count, 'file has', 'files have')} another name in the .zip, which holds names every system takes: ` +
               'control characters and \\ / : * ? " < > | become _, trailing dots and spaces go, device names such as CON ' +
               'get a _ before them, bytes that are no Shift-JIS become \ufffd, and a name met again, in any case, gets ~2, ~3…:',
    (count) => `${count} 個のファイルは、どのシステムでも使える名前にするため .zip の中で別の名前にしました（制御文字と \\ / : * ? " < > | は _ に、` +
               '末尾の . と空白は除き、CON などの装置名には前に _ を付け、Shift-JIS でないバイトは \ufffd に、' +
               '大文字・小文字を問わず重なった名前には ~2、~3… を付けます）：',
  ],
  more: [(count) => `and ${count} more`, (count) => `ほか ${count} 個`],
  loaded: [(name) => `${name} is open.`, (name) => `${name} を開きました。`],
  removed: [(name) => `${name} was removed.`, (name) => `${name} を閉じました。`],
  errorRead: [
    (name) => `${name} could not be read: it may have been moved, changed or be unreadable. Choose it again; if it keeps failing, copy it to another place first.`,
    (name) => `${name} を読めませんでした。移動・変更されたか、読めない状態かもしれません。もう一度選んでください。続く場合は別の場所にコピーしてから選んでください。`,
  ],
  errorMemory: [
    (name) => `The browser ran out of memory for ${name}. Remove other images, close other tabs, and try again; the command-line d88extract has no such limit.`,
    (name) => `${name} を処理するメモリーが足りません。ほかのイメージを閉じ、ほかのタブも閉じてからもう一度試してください。コマンド版の d88extract にはこの制限はありません。`,
  ],
  errorOther: [
    (name, detail) => `Something went wrong with ${name} (${detail}). Try again, or reload the page; the command-line d88extract gives the same output.`,
    (name, detail) => `${name} の処理中に問題が起きました（${detail}）。もう一度試すか、ページを再読み込みしてください。コマンド版の d88extract でも同じ結果が得られます。`,
  ],
  errorZip: [
    (detail) => `The .zip could not be made (${detail}). Save the files one by one, or try again after removing other images.`,
    (detail) => `.zip を作れませんでした（${detail}）。ファイルを一つずつ保存するか、ほかのイメージを閉じてからもう一度試してください。`,
  ],
  errorPage: [
    (detail) => `The page met an error (${detail}). What is shown stays usable; if something stops working, reload the page.`,
    (detail) => `ページでエラーが起きました（${detail}）。表示中の内容はそのまま使えます。動かない部分があればページを再読み込みしてください。`,
  ],
  // Archives: a .zip or .gz of images, and what was left out of one.
  archiveReading: [(percent) => `Unpacking… ${percent}%`, (percent) => `展開中（アーカイブ）… ${percent}%`],
  removeArchive: [(name) => `Remove ${name} and its images`, (name) => `${name} とそのイメージを閉じる`],
  saveArchive: ['Save all images as .zip', 'すべてのイメージを .zip で保存'],
  // The label holds the button's text, as an image's does.
  saveArchiveLabel: [(name) => `Save all images as .zip (${name})`, (name) => `すべてのイメージを .zip で保存（${name}）`],
  archiveFolderRenamed: [
    (count) => `${plural(count, 'image is', 'images are')} in a folder of another name in the .zip, as its own ` +
               'met another image\'s folder (in any case), or held a name not every system takes:',
    (count) => `${count} 個のイメージは、フォルダ名がほかのイメージのフォルダと（大文字・小文字を問わず）重なるか、` +
               'どのシステムでも使える名前ではないため、.zip の中で別の名前のフォルダにしました：',
  ],
  archiveNothingToSave: [
    'No image of this archive is shown with its files: there is nothing to save.',
    'このアーカイブのイメージでファイルを表示しているものがないため、保存するものがありません。',
  ],
  archiveImages: [
    (count) => (count === 1 ? '1 image from this archive, below.' : `${count} images from this archive, each below.`),
    (count) => (count === 1 ? 'このアーカイブのイメージ 1 個を下に表示します。' : `このアーカイブのイメージ ${count} 個を、それぞれ下に表示します。`),
  ],
  // Said only of an archive the page read through.
  archiveNoImage: ['No .d88 or .d77 image in it.', '.d88 や .d77 のイメージは入っていません。'],
  // Read, with every image in it refused (the notes say why).
  archiveNoneOpened: ['No image could be opened from it.', '開けたイメージはありません。'],
  archiveSkipped: [
    (count) => `${plural(count, 'file', 'files')} skipped, not a .d88 or .d77 image:`,
    (count) => `.d88・.d77 イメージではないため ${count} 個のファイルを飛ばしました：`,
  ],
  // The kinds as the native program's messages name them: archives hold
  // many files, compressed files one.
  archiveFormat: [
    (name, format) => `${name} is ${KIND_WORDS[format] ?? `a ${format} file`}, which this page cannot open. Unpack it first with an archiver, then open the .d88 or .d77 files inside.`,
    (name, format) => `${name} は ${format} 形式の${MANY_FILES.has(format) ? 'アーカイブ' : '圧縮ファイル'}で、このページでは開けません。先に解凍ソフトで展開し、中の .d88・.d77 ファイルを開いてください。`,
  ],
  archiveTooDeep: [
    (name) => `${name} is an archive inside an archive inside the file opened; this page opens archives one level deep. Unpack it first, then open it.`,
    (name) => `${name} はアーカイブの中のアーカイブのさらに中にあります。このページが開くのは 1 段階までです。先に展開してから開いてください。`,
  ],
  archiveTooLarge: [
    (name, mib) => `${name} was not opened: it unpacks to more than ${mib} MiB, and no D88 image is that large, so it is no real image (a “zip bomb” does this). The command-line d88extract does not read it either.`,
    (name, mib) => `${name} は開きませんでした。展開すると ${mib} MiB を超えます。D88 イメージがこれほど大きくなることはないため、本物のイメージではありません（「zip 爆弾」の特徴です）。コマンド版の d88extract も読みません。`,
  ],
  archiveTotalTooLarge: [
    (name, mib) => `${name} was not opened: with the files before it, this archive unpacks to more than ${mib} MiB, more than this page holds at once. Unpack the archive and open the images a few at a time.`,
    (name, mib) => `${name} は開きませんでした。それまでのファイルと合わせて展開量が ${mib} MiB を超え、このページが一度に持てる量を超えます。アーカイブを展開し、イメージを数個ずつ開いてください。`,
  ],
  archiveIncomplete: [
    (name) => `${name} ends early: the list of files at its end is missing, as when a download breaks off. The images before the break are opened; download it again for the rest.`,
    (name) => `${name} は途中で終わっています（末尾のファイル一覧がありません。ダウンロードが途中で止まった場合に起きます）。途中までのイメージは開きました。残りはもう一度ダウンロードしてください。`,
  ],
  archiveEncrypted: [
    (name) => `${name} is encrypted: unpack it with its password first, then open it.`,
    (name) => `${name} は暗号化されています。パスワードを使って先に展開してから開いてください。`,
  ],
  archiveMethod: [
    (name, method) => `${name} is compressed with ${method}, which this page cannot unpack. Unpack it with an archiver first, then open it.`,
    (name, method) => `${name} は ${method} で圧縮されていて、このページでは展開できません。先に解凍ソフトで展開してから開いてください。`,
  ],
  archiveMethodNumber: [(number) => `method ${number}`, (number) => `方式 ${number}`],
  archiveDamaged: [
    (name, damage) => `${name} could not be unpacked: ${damage}. The archive is damaged or incomplete; download it again.`,
    (name, damage) => `${name} を展開できませんでした（${damage}）。アーカイブが壊れているか不完全です。もう一度ダウンロードしてください。`,
  ],
  damage: [
    {
      noDirectory: 'the list of files at its end is missing, as when a download stops early',
      directory: 'its list of files is damaged',
      header: 'a file’s header is not where the archive’s list says',
      cut: 'it ends before the file’s data does',
      data: 'its compressed data is damaged',
      size: 'it unpacks to more than the archive says it holds, as a “zip bomb” does',
      crc: 'unpacked, it is not what was packed (its checksum differs)',
    },
    {
      noDirectory: '末尾のファイル一覧がありません。ダウンロードが途中で止まった場合に起きます',
      directory: 'ファイル一覧が壊れています',
      header: 'ファイルのヘッダーが一覧の示す位置にありません',
      cut: 'ファイルのデータの途中で終わっています',
      data: '圧縮データが壊れています',
      size: '展開するとアーカイブに記された大きさを超えます（「zip 爆弾」の特徴です）',
      crc: '展開した内容が元と一致しません（チェックサムの不一致）',
    },
  ],
  retry: ['Try again', 'もう一度'],
  dismiss: ['Dismiss', '閉じる'],
};

// The text for `key`, in the page's language.
export function say(key, ...values) {
  const text = TEXT[key][japanese ? 1 : 0];
  return typeof text === 'function' ? text(...values) : text;
}

// Sets the language and fills every element that names its text
// (data-text="key"), once, when the page starts.
export function applyTexts(root) {
  root.documentElement.lang = japanese ? 'ja' : 'en';
  for (const element of root.querySelectorAll('[data-text]')) {
    element.textContent = say(element.dataset.text);
  }
}
