// measure.mjs -- how small and how quick the web version is: the download's compressed size, and the time to its first frame on a first and on a later visit.
//
//   node tests/web/measure.mjs [FOLDER] [--runs N]
//
// FOLDER is made by scripts/build-web (by default build-web/site).  Prints
//  - the size of every file the page downloads, and of them all, as
//    `gzip -9` compresses them (what a server that compresses sends);
//  - the medians over N fresh loads (5 by default) of the page in Debian's
//    headless Chromium, served by `python3 -m http.server`, without the
//    browser's cache: from the start of the navigation to the load event and
//    to the first frame (the opening picture on the canvas), and from the
//    load event to the first frame; of that, the game's start-up (from its
//    main to its first frame: pictures, sounds, the opening picture); the
//    time taken to read the table back from the browser's storage (beside
//    the downloads and the start-up); and from the load event until the game
//    has its table, built or loaded after the first frame, and a key starts
//    the match.  Once on a first visit, with nothing in the browser's
//    storage, when the game builds its table of stroke speeds; once on a
//    later visit, with the table kept in the browser's storage (IndexedDB)
//    by a visit before it.
// Figures only: nothing is asserted.  check.mjs --measure N prints the same
// after its cases.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

// What the page fetches: the page, its script and icon, the program and
// its pictures and sounds.
export async function downloadSizes(folder) {
  // The .gz copies beside the files are the same download, compressed ahead.
  const files = (await readdir(folder))
    .filter((name) => !name.startsWith('.') && !name.endsWith('.gz'))
    .sort();
  const sizes = [];
  for (const name of files) {
    const { stdout } = await promisify(execFile)('gzip', ['-9', '-c', path.join(folder, name)],
                                                 { encoding: 'buffer', maxBuffer: 64 << 20 });
    sizes.push({ name, gzip: stdout.length });
  }
  return { files: sizes, total: sizes.reduce((sum, f) => sum + f.gzip, 0) };
}

function median(values) {
  const sorted = [...values].sort((x, y) => x - y);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One load of url in context, without the browser's cache: page-time
// milestones in ms from the start of the navigation, and the page's record.
async function timedLoad(b, context, url) {
  const { page } = await b.openPage(context, url, { cache: false });
  await b.waitFor(async () => (await b.paints(page)).first !== null,
                  { timeout: 60000, what: 'the first frame' });
  await b.waitFor(() => page.evaluate(() => performance.getEntriesByName('softcourt-table-ready').length > 0),
                  { timeout: 60000, what: 'the table' });
  const t = await page.evaluate(() => {
    const mark = (name) => performance.getEntriesByName(name)[0]?.startTime;
    const restore = mark('softcourt-table-restore');
    return {
      load: performance.getEntriesByType('navigation')[0].loadEventEnd,
      firstFrame: window.__paints.first,
      startUp: window.__paints.first - mark('softcourt-main'),
      restore: restore === undefined ? 0 : mark('softcourt-table-restored') - restore,
      tableReady: mark('softcourt-table-ready'),
    };
  });
  return { page, t };
}

// Loads the page runs times on a first visit and runs times on a later one,
// each in a fresh browser context; returns the samples and their medians.
export async function measureLoads(b, browser, url, runs) {
  const visits = { first: [], later: [] };
  for (let i = 0; i < runs; i++) {
    for (const visit of ['first', 'later']) {
      const context = await browser.createBrowserContext();
      try {
        if (visit === 'later') {
          // A visit before: it builds the table and keeps it.
          const { page } = await timedLoad(b, context, url);
          await b.waitFor(async () => (await b.pageState(page)).table === 'kept',
                          { timeout: 60000, what: 'the table to be kept' });
          await page.close();
        }
        const { page, t } = await timedLoad(b, context, url);
        const s = await b.pageState(page);
        const table = s.printed.find((line) => line.startsWith('Ballistics')) || '';
        if (!table.includes(visit === 'first' ? 'generation' : 'loading'))
          throw new Error(`a ${visit} visit should ${visit === 'first' ? 'build' : 'load'} ` +
                          `the table; it printed ${JSON.stringify(table)}`);
        visits[visit].push({ ...t, loadToFrame: t.firstFrame - t.load, loadToReady: t.tableReady - t.load });
        await page.close();
      } finally {
        await context.close();
      }
    }
  }
  const summary = {};
  for (const [visit, samples] of Object.entries(visits)) {
    summary[visit] = {};
    for (const key of ['load', 'firstFrame', 'loadToFrame', 'startUp', 'restore', 'loadToReady'])
      summary[visit][key] = { median: median(samples.map((s) => s[key])),
                              all: samples.map((s) => s[key]) };
  }
  return summary;
}

export function printSizes(sizes) {
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  console.log('download, each file as gzip -9 compresses it:');
  for (const f of sizes.files)
    console.log(`  ${f.name}: ${kb(f.gzip)}`);
  console.log(`  total: ${sizes.total} bytes, ${kb(sizes.total)} (within 1 MB: ${sizes.total <= 1 << 20 ? 'yes' : 'no'})`);
}

export function printLoads(summary, runs) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  const names = {
    first: 'first visit (empty storage, the table built)',
    later: 'later visit (the table from the browser\'s storage)',
  };
  for (const [visit, figures] of Object.entries(summary)) {
    console.log(`${names[visit]}, median of ${runs} fresh loads:`);
    console.log(`  navigation to load event: ${ms(figures.load.median)}`);
    console.log(`  navigation to first frame: ${ms(figures.firstFrame.median)}`);
    console.log(`  load event to first frame: ${ms(figures.loadToFrame.median)}` +
                `  (all: ${figures.loadToFrame.all.map((v) => v.toFixed(0)).join(' ')})`);
    console.log(`  the game's start-up, to its first frame: ${ms(figures.startUp.median)}`);
    console.log(`  the table read from the browser's storage, beside the start-up: ${ms(figures.restore.median)}`);
    console.log(`  load event to the table in, ready to play: ${ms(figures.loadToReady.median)}`);
  }
}

// Run by itself: measure the folder given.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  let folder = path.resolve(here, '../../build-web/site');
  let runs = 5;
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--runs')
      runs = Number(args[++i]);
    else if (!args[i].startsWith('-'))
      folder = path.resolve(args[i]);
    else
      runs = NaN;
  }
  if (!Number.isInteger(runs) || runs < 1 || !existsSync(path.join(folder, 'softcourt.wasm'))) {
    console.error('usage: node tests/web/measure.mjs [FOLDER] [--runs N]  (FOLDER built by scripts/build-web)');
    process.exit(2);
  }
  const b = await import('./lib/browser.mjs');
  printSizes(await downloadSizes(folder));
  const server = await b.startServer(folder);
  const browser = await b.launchBrowser();
  try {
    printLoads(await measureLoads(b, browser, server.url, runs), runs);
  } finally {
    await browser.close();
    await server.close();
  }
}
