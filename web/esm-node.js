// Under node, this Emscripten's loader reaches for `require` and
// `__dirname`, which an ES module lacks: they are made here, and only there,
// so that browsers load the module as it is.
const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';
const require = inNode ? (await import('node:module')).createRequire(import.meta.url) : undefined;
const __dirname = inNode
  ? (await import('node:path')).dirname((await import('node:url')).fileURLToPath(import.meta.url))
  : '';
