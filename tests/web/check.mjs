// check.mjs -- the web toolchain's check in a real browser: the page, the toolchain check program, keys, sound, bad files.
//
//   node tests/web/check.mjs [FOLDER] [--screenshot FILE] [--measure RUNS]
//
// FOLDER is made by `scripts/build-web --check` (by default build-web/check).
// The folder is served by `python3 -m http.server` on a free port and loaded
// in Debian's headless Chromium.  Prints one line per case and closes with
// "N passed, N failed"; exits with status 0 when all passed, 1 otherwise.
// With --measure it loads the page RUNS times more, afresh, and prints the
// median times from the start of the navigation to the load event, to the
// program being ready, and to its first frame (started at once with
// ?autostart), and from the load event and from ready to the first frame.
import { execFile } from 'node:child_process';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as b from './lib/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '../..');
const options = { folder: path.resolve(here, '../../build-web/check'), screenshot: null, measure: 0 };
{
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--screenshot')
      options.screenshot = args[++i];
    else if (args[i] === '--measure')
      options.measure = Number(args[++i]);
    else if (args[i].startsWith('-'))
      usage(`unknown option ${args[i]}`);
    else
      options.folder = path.resolve(args[i]);
  }
  if (!existsSync(path.join(options.folder, 'softcourt.wasm')))
    usage(`${options.folder} is not a built folder: run scripts/build-web --check`);
  if (!Number.isInteger(options.measure) || options.measure < 0)
    usage('--measure takes a number of runs');
}

function usage(message) {
  console.error(`check.mjs: ${message}`);
  console.error('usage: node tests/web/check.mjs [FOLDER] [--screenshot FILE] [--measure RUNS]');
  process.exit(1);
}

// --- cases ------------------------------------------------------------------

// A PNG file decoded by the browser's own decoder, as { width, height, rgb }.
async function decodeInBrowser(page, file) {
  const base64 = (await readFile(file)).toString('base64');
  const decoded = await page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                           { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const rgb = [];
    for (let i = 0; i < rgba.length; i += 4)
      rgb.push(rgba[i], rgba[i + 1], rgba[i + 2]);
    return { width: bitmap.width, height: bitmap.height, rgb };
  }, base64);
  return { ...decoded, rgb: Uint8Array.from(decoded.rgb) };
}

const results = [];

async function check(name, body) {
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok    ${name}`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL  ${name}\n      ${String(error.stack || error).split('\n').join('\n      ')}`);
  }
}

function expect(condition, message) {
  if (!condition)
    throw new Error(message);
}

function same(actual, expected, what) {
  expect(JSON.stringify(actual) === JSON.stringify(expected),
         `${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}

// The fill colours the program shows while each keypad key is held, and the
// names it prints for their key symbols.
const fillAtStart = [90, 90, 90];
const keypad = [
  { code: 'Numpad1', name: 'keypad 1', fill: [200, 40, 40] },
  { code: 'Numpad2', name: 'keypad 2', fill: [40, 200, 40] },
  { code: 'Numpad3', name: 'keypad 3', fill: [40, 40, 200] },
];
// A point of the screen outside the enlarged picture, where the fill shows.
const fillPoint = [500, 400];

const server = await b.startServer(options.folder);
const browser = await b.launchBrowser();
try {
  const { page, log } = await b.openPage(browser, server.url);

  await check('the page loads the program and waits for a key', async () => {
    const s = await b.waitForState(page, ['ready', 'failed']);
    same(s.state, 'ready', 'state');
    const overlay = await page.$eval('#overlay', (e) => ({ hidden: e.hidden, text: e.textContent }));
    expect(!overlay.hidden && /press a key to start/i.test(overlay.text),
           `the overlay should ask for a key, shows ${JSON.stringify(overlay)}`);
    same(s.printed, [], 'lines printed before the start');
    same((await b.paints(page)).count, 0, 'paints before the start');
  });

  let picturePixel = null;
  await check('a key starts the program, its frames and its sound', async () => {
    await b.pressKey(page, 'Space');
    const s = await b.waitForState(page, ['running', 'failed']);
    same(s.state, 'running', 'state');
    const line = await b.waitForLine(page, /^background\.png 150 x 120, pixel 75 60 is \d+ \d+ \d+$/);
    picturePixel = line.split(' ').slice(-3).map(Number);
    await b.waitFor(async () => (await b.paints(page)).count >= 10, { what: 'ten frames' });
    await b.waitFor(async () => (await b.pageState(page)).audio === 'running',
                    { what: 'the sound to run' });
    expect(await page.$eval('#overlay', (e) => e.hidden), 'the overlay should be gone');
    const shown = await page.$eval('#scores', (e) => e.textContent);
    expect(shown.includes(line), `the printed line should be on the page, it shows ${JSON.stringify(shown)}`);
  });

  await check('the canvas shows the picture as the browser itself decodes it, and the fill', async () => {
    expect(picturePixel, 'no pixel was printed');
    const image = await b.canvasRGB(page);
    same([image.width, image.height], [600, 480], 'canvas size');
    // The program decoded the picture with libpng and zlib built for the
    // web; the browser's own decoder must see the same pixels, each
    // enlarged to two by two on the canvas.
    const reference = await decodeInBrowser(page, path.join(top, 'data/background.png'));
    same([reference.width, reference.height], [150, 120], 'picture size');
    let wrong = 0;
    let first = '';
    for (let y = 0; y < reference.height; y++) {
      for (let x = 0; x < reference.width; x++) {
        const want = reference.rgb.slice((y * reference.width + x) * 3, (y * reference.width + x + 1) * 3);
        for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
          const got = b.pixel(image, 2 * x + dx, 2 * y + dy);
          if (got.some((v, i) => v !== want[i])) {
            if (!wrong++)
              first = `canvas ${2 * x + dx} ${2 * y + dy} is ${got}, picture ${x} ${y} is ${want}`;
          }
        }
      }
    }
    same(wrong, 0, `canvas pixels unlike the picture (first: ${first})`);
    same(picturePixel, Array.from(reference.rgb.slice((60 * 150 + 75) * 3, (60 * 150 + 76) * 3)),
         'the pixel the program printed');
    same(b.pixel(image, ...fillPoint), fillAtStart, 'fill before any key');
  });

  for (const numLock of [true, false]) {
    for (const key of keypad) {
      await check(`${key.code} with Num Lock ${numLock ? 'on' : 'off'} reaches the program as ${key.name}`, async () => {
        const from = (await b.pageState(page)).printed.length;
        await b.holdKeyUntil(page, key.code, async () => {
          const image = await b.canvasRGB(page);
          return JSON.stringify(b.pixel(image, ...fillPoint)) === JSON.stringify(key.fill);
        }, { numLock, what: `the fill to turn ${key.fill} while ${key.code} is held` });
        const down = await b.waitForLine(page, new RegExp(`^key down \\d+ ${key.name},`), { from });
        const up = await b.waitForLine(page, new RegExp(`^key up \\d+ ${key.name},`), { from });
        // The sound callback ran while the key was held.
        const mixed = (line) => Number(line.split(' ').pop());
        expect(mixed(up) > mixed(down), `no sound was mixed between "${down}" and "${up}"`);
      });
    }
  }

  if (options.screenshot) {
    await check('a screenshot is kept', async () => {
      await page.screenshot({ path: options.screenshot });
    });
  }

  await check('Escape ends the frames', async () => {
    await b.pressKey(page, 'Escape');
    await b.waitForLine(page, /^quit$/);
    const after = (await b.paints(page)).count;
    // Ten animation frames of the page later, nothing more was painted.
    await page.evaluate(() => new Promise((resolve) => {
      let n = 0;
      const step = () => (++n === 10 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    }));
    same((await b.paints(page)).count, after, 'paints after Escape');
  });

  await check('nothing went wrong in the console', async () => {
    same(b.consoleOf(log, 'error'), [], 'console errors');
    same(log.errors, [], 'page errors');
    same(log.failedRequests, [], 'failed requests');
  });

  await page.close();

  // The page at its size: whole device pixels per game pixel.
  const sizes = [
    { width: 700, height: 700, ratio: 1, pixels: 1 },
    { width: 1400, height: 1300, ratio: 1, pixels: 2 },
    { width: 1000, height: 900, ratio: 2, pixels: 3 },
    { width: 2000, height: 1700, ratio: 1.5, pixels: 4 },
  ];
  for (const size of sizes) {
    await check(`a ${size.width}x${size.height} window at ${size.ratio} device pixels per CSS pixel shows ${size.pixels} per game pixel`, async () => {
      const { page: sized } = await b.openPage(browser, server.url, {
        viewport: { width: size.width, height: size.height, deviceScaleFactor: size.ratio },
      });
      const box = await sized.$eval('#canvas', (e) => {
        const r = e.getBoundingClientRect();
        return { width: r.width, height: r.height, rendering: getComputedStyle(e).imageRendering };
      });
      same([box.width * size.ratio, box.height * size.ratio], [600 * size.pixels, 480 * size.pixels],
           'canvas size in device pixels');
      same(box.rendering, 'pixelated', 'image-rendering');
      await sized.close();
    });
  }

  // Bad files: the program's one line on standard error shows on the page.
  // A copy of data/ is spoilt and packed into a copy of the built folder as
  // scripts/build-web packs it.
  const bad = [
    { name: 'a missing picture', change: (data) => rm(path.join(data, 'background.png')),
      message: 'Unable to open background.png' },
    { name: 'a picture that is not a PNG', message: 'background.png is not a picture libpng can read',
      change: (data) => writeFile(path.join(data, 'background.png'), 'not a picture\n') },
  ];
  for (const c of bad) {
    await check(`${c.name} stops the program with its message on the page`, async () => {
      const dir = await mkdtemp(path.join(os.tmpdir(), 'softcourt-web-'));
      const broken = await (async () => {
        const site = path.join(dir, 'site');
        const data = path.join(dir, 'data');
        await cp(options.folder, site, { recursive: true });
        await cp(path.join(top, 'data'), data, { recursive: true });
        await c.change(data);
        await promisify(execFile)(path.join(top, 'scripts/build-web'), ['--pack-data', data, site]);
        return b.startServer(site);
      })();
      try {
        const { page: p, log: l } = await b.openPage(browser, broken.url);
        await b.waitForState(p, 'ready');
        await b.pressKey(p, 'Enter');
        const s = await b.waitForState(p, ['failed', 'ended']);
        same(s.state, 'failed', 'state');
        same(s.failure, c.message, 'the failure shown');
        same(s.errors.at(-1), c.message, 'the last line on standard error');
        const overlay = await p.$eval('#overlay', (e) => ({ hidden: e.hidden, text: e.textContent }));
        expect(!overlay.hidden && overlay.text.includes(c.message),
               `the overlay should show the message, shows ${JSON.stringify(overlay)}`);
        same((await b.paints(p)).count, 0, 'paints');
        same(l.errors, [], 'page errors');
        await p.close();
      } finally {
        await broken.close();
        await rm(dir, { recursive: true, force: true });
      }
    });
  }

  if (options.measure > 0)
    await measure(options.measure);
} finally {
  await browser.close();
  await server.close();
}

// Loads the page afresh (no cache) runs times and prints the medians, in ms
// from the start of the navigation.
async function measure(runs) {
  const samples = { load: [], ready: [], firstFrame: [], loadToFrame: [], readyToFrame: [] };
  for (let i = 0; i < runs; i++) {
    const context = await browser.createBrowserContext();
    const { page } = await b.openPage(context, server.url + '?autostart', { cache: false });
    await b.waitFor(async () => (await b.paints(page)).first !== null, { what: 'the first frame' });
    const t = await page.evaluate(() => ({
      load: performance.getEntriesByType('navigation')[0].loadEventEnd,
      ready: window.__paints.states.ready,
      firstFrame: window.__paints.first,
    }));
    samples.load.push(t.load);
    samples.ready.push(t.ready);
    samples.firstFrame.push(t.firstFrame);
    samples.loadToFrame.push(t.firstFrame - t.load);
    samples.readyToFrame.push(t.firstFrame - t.ready);
    await page.close();
    await context.close();
  }
  const median = (values) => {
    const sorted = [...values].sort((x, y) => x - y);
    return sorted[Math.floor(sorted.length / 2)];
  };
  console.log(`measured over ${runs} fresh loads (median ms):`);
  for (const [name, values] of Object.entries(samples))
    console.log(`  ${name}: ${median(values).toFixed(1)}  (all: ${values.map((v) => v.toFixed(0)).join(' ')})`);
}

const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
