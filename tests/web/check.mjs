// check.mjs -- the game in a real browser: its page, its opening picture, its keys, its rallies, its sound, its size, its touch buttons and its refusals, in Debian's headless Chromium.
//
//   node tests/web/check.mjs [FOLDER] [--game PROGRAM] [--opening PROGRAM]
//                            [--screenshot FILE] [--phone-screenshot FILE]
//                            [--measure RUNS] [--only TEXT] [--setup-failed FILE]
//   node tests/web/check.mjs [FOLDER] --friend [--server PROGRAM] [--match PROGRAM]
//                            [--opening PROGRAM] [--only TEXT] [--setup-failed FILE]
//
// FOLDER is made by scripts/build-web (by default build-web/site).  It is
// served by `python3 -m http.server` on a free port, as scripts/serve-web
// serves it, and each case opens the page afresh: in a browser context of
// its own where what the browser keeps matters (the table of stroke speeds
// in IndexedDB), otherwise in a new tab.  Two programs of the desktop
// build (by default in build/) give what the page is compared with:
//  --game       the desktop game, softcourt: run on the same spoilt files as
//               the page, with SDL's dummy drivers, its messages are the
//               ones the page must show;
//  --opening    web_opening_picture: the opening picture as the game's own
//               drawing and presentation make it, which the canvas must
//               show pixel for pixel, and the colours of the boxes' tops
//               and of the ball, by which the cases follow them in play.
// --screenshot keeps the canvas of a rally, computer against computer, as a
// PNG file; --phone-screenshot the page on a phone, box 2 played with two
// fingers on its buttons (the README's picture); --measure also prints the
// download's size and the first frame's times (see measure.mjs); --only runs
// the cases whose name holds TEXT.  --setup-failed names the file in which
// scripts/test keeps why it could not set this test up (the web build or the
// driver's node modules failed): when it is there, the test fails at once
// with what it holds, rather than run on an earlier build or be skipped.
//
// --friend runs the matches against a friend instead: the real match server
// (--server, by default build/softcourt_server) started on loopback with
// --web FOLDER, which serves the page and its WebSocket; two pages meeting
// through it by a room's code, a page and the desktop's headless program
// (--match, by default build/softcourt_match) both ways, a page closed in
// the middle of a match, the touch buttons of a phone in one, and the
// refusals, and a server of the case's own that never completes the
// WebSocket's handshake; and spectators' pages (#watch=CODE): one that
// comes late to a match of two softcourt_match, one that watches two
// pages, Escape, a stream that stalls and a server that does not answer.
//
// Prints one line per case and closes with "N passed, N failed"; exits with
// status 0 when all passed, 1 when one failed (or the set-up did), and 77
// (skipped) when the folder is not built or Chromium or the driver's node
// modules are missing.
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import http from 'node:http';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import * as pic from './lib/picture.mjs';
import { downloadSizes, measureLoads, printLoads, printSizes } from './measure.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '../..');
const options = {
  folder: path.join(top, 'build-web/site'),
  game: path.join(top, 'build/softcourt'),
  opening: path.join(top, 'build/tests/web_opening_picture'),
  screenshot: null,
  phoneScreenshot: null,
  measure: 0,
  only: '',
  setupFailed: null,
  friend: false,
  server: path.join(top, 'build/softcourt_server'),
  match: path.join(top, 'build/softcourt_match'),
};
{
  const args = process.argv.slice(2);
  const value = (i) => (i < args.length ? args[i] : usage(`${args[i - 1]} takes a value`));
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--game')
      options.game = path.resolve(value(++i));
    else if (args[i] === '--opening')
      options.opening = path.resolve(value(++i));
    else if (args[i] === '--screenshot')
      options.screenshot = path.resolve(value(++i));
    else if (args[i] === '--phone-screenshot')
      options.phoneScreenshot = path.resolve(value(++i));
    else if (args[i] === '--measure')
      options.measure = Number(value(++i));
    else if (args[i] === '--only')
      options.only = value(++i);
    else if (args[i] === '--setup-failed')
      options.setupFailed = path.resolve(value(++i));
    else if (args[i] === '--friend')
      options.friend = true;
    else if (args[i] === '--server')
      options.server = path.resolve(value(++i));
    else if (args[i] === '--match')
      options.match = path.resolve(value(++i));
    else if (args[i].startsWith('-'))
      usage(`unknown option ${args[i]}`);
    else
      options.folder = path.resolve(args[i]);
  }
  if (!Number.isInteger(options.measure) || options.measure < 0)
    usage('--measure takes a number of runs');
}

function usage(message) {
  console.error(`check.mjs: ${message}`);
  console.error('usage: node tests/web/check.mjs [FOLDER] [--game PROGRAM] [--opening PROGRAM] ' +
                '[--screenshot FILE] [--phone-screenshot FILE] [--measure RUNS] [--only TEXT] ' +
                '[--setup-failed FILE] [--friend [--server PROGRAM] [--match PROGRAM]]');
  process.exit(2);
}

if (options.setupFailed && existsSync(options.setupFailed)) {
  console.error((await readFile(options.setupFailed, 'utf8')).trimEnd());
  console.error(`failed: scripts/test could not set up the browser test (${options.setupFailed})`);
  process.exit(1);
}
if (!existsSync(path.join(options.folder, 'softcourt.wasm'))) {
  console.error(`skipped: ${options.folder} holds no built game: run scripts/build-web`);
  process.exit(77);
}
// Exits with 77 itself when Chromium or puppeteer-core is missing.
const b = await import('./lib/browser.mjs');
const run = promisify(execFile);

// --- cases --------------------------------------------------------------------

const results = [];
const cases = [];

// A case: a name and a body that gets a scope, in which every page and
// browser context it opens is closed when it ends, whatever happened.  A
// friend's case runs with --friend, and only then.
function test(name, body) {
  cases.push({ name, body, friend: false });
}
function friendTest(name, body) {
  cases.push({ name, body, friend: true });
}

async function runCase({ name, body }) {
  const scope = {
    closing: [],
    async open(url = server.url, { context = browser, ...rest } = {}) {
      const opened = await b.openPage(context, url, rest);
      this.closing.push(() => opened.page.close());
      return opened;
    },
    async context() {
      const context = await browser.createBrowserContext();
      this.closing.push(() => context.close());
      return context;
    },
  };
  try {
    await body(scope);
    results.push({ name, ok: true });
    console.log(`ok    ${name}`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL  ${name}\n      ${String(error.stack || error).split('\n').join('\n      ')}`);
  } finally {
    for (const close of scope.closing.reverse())
      await close().catch(() => {});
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

// Generous limits: the machine may be busy with other builds.
const loadLimit = 60000;
const playLimit = 30000;

// Nothing went wrong in the page: no console errors but the game's own lines
// on standard error (expected), no console warnings but the browser's about
// sound that may start only after a gesture, no uncaught errors, no failed
// requests.
function expectQuiet(log, expected = []) {
  same(b.consoleOf(log, 'error'), expected, 'console errors');
  same(b.consoleOf(log, 'warn', 'warning').filter((text) => !/AudioContext/.test(text)), [],
       'console warnings');
  same(log.errors, [], 'page errors');
  same(log.failedRequests, [], 'failed requests');
}

// Opens the page and waits until the game is loaded and waits for a key.
async function ready(scope, options = {}) {
  const opened = await loaded(scope, options);
  await tableReady(opened.page);
  return opened;
}

// The page once the game has shown its opening picture and asks for a key;
// the game may still be building its table.
async function loaded(scope, options = {}) {
  const opened = await scope.open(server.url, options);
  const s = await b.waitForState(opened.page, ['ready', 'failed', 'ended'], loadLimit);
  same([s.state, s.failure], ['ready', ''], 'the page after loading');
  return opened;
}

const tableLine = /^Ballistics look-up table (loading|generation)\.\.\.Done$/;

// Waits until the game has its table: it has printed the table's line.
async function tableReady(page) {
  await b.waitFor(async () => (await b.pageState(page)).printed.some((l) => tableLine.test(l)),
                  { timeout: loadLimit, what: 'the table to be built or loaded' });
}

// The same, then a key (not one of the game's) starts the match.
async function playing(scope, options = {}) {
  const opened = await ready(scope, options);
  await b.pressKey(opened.page, 'Space');
  await b.waitForState(opened.page, ['running'], playLimit);
  return opened;
}

// Waits until the canvas has been painted count more times.
async function framesPainted(page, count) {
  const from = (await b.paints(page)).count;
  await b.waitFor(async () => (await b.paints(page)).count >= from + count,
                  { timeout: playLimit, what: `${count} frames to be painted` });
}

// The back buffer on the canvas now; every back-buffer pixel must be a
// uniform 4 by 4 block.
async function backBuffer(page) {
  const { pixels, uneven } = pic.backBuffer(await b.canvasRGB(page));
  same(uneven, 0, 'canvas pixels unlike their 4 by 4 block');
  return pixels;
}

// What web_opening_picture drew: the opening picture and the court as the
// window shows them, their back buffers, and the colours to follow.
let drawn = null;
async function reference() {
  if (drawn)
    return drawn;
  expect(existsSync(options.opening),
         `no ${options.opening}: build the desktop game and its tests (cmake --build build)`);
  const dir = await mkdtemp(path.join(os.tmpdir(), 'softcourt-opening-'));
  try {
    await run(options.opening, [path.join(top, 'data'), dir]);
    const opening = await pic.readPPM(path.join(dir, 'opening.ppm'));
    const court = await pic.readPPM(path.join(dir, 'court.ppm'));
    const facts = JSON.parse(await readFile(path.join(dir, 'facts.json'), 'utf8'));
    drawn = {
      opening, courtImage: court,
      openingPixels: pic.backBuffer(opening).pixels,
      court: pic.backBuffer(court).pixels,
      topColour: facts.box_top.map(pic.packed),
      ballColours: facts.ball_colours.map(pic.packed),
      ballAt: facts.ball_at,
    };
    return drawn;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// Where box which's top is on the canvas now.
async function topNow(page, which) {
  const r = await reference();
  return pic.topOf(await backBuffer(page), r.court, r.topColour[which - 1], which);
}

// A box's top once the box has come to rest: two readings alike, a few
// frames apart.
async function settledTop(page, which) {
  let last = await topNow(page, which);
  return b.waitFor(async () => {
    await framesPainted(page, 3);
    const now = await topNow(page, which);
    const settled = now.count === last.count && now.col === last.col && now.row === last.row;
    last = now;
    return settled && now;
  }, { timeout: playLimit, what: `box ${which} to come to rest` });
}

const where = (t) => `${t.count} pixels of top around column ${t.col.toFixed(1)}, row ${t.row.toFixed(1)}`;

// --- loading and the opening picture -------------------------------------------

test('a first visit: the opening picture, still, behind "press a key to start"; the table built and kept', async (scope) => {
  const { page, log } = await ready(scope, { context: await scope.context() });
  const overlay = await page.$eval('#overlay', (e) => ({ hidden: e.hidden, text: e.textContent }));
  expect(!overlay.hidden && /press a key to start/i.test(overlay.text),
         `the overlay should ask for a key, it shows ${JSON.stringify(overlay)}`);
  const s = await b.pageState(page);
  same(s.printed, ['Ballistics look-up table generation...Done'], 'lines printed before the key');
  // The table's line is the console's; the page's panel is for the score.
  expect(b.consoleOf(log, 'log').includes(s.printed[0]), 'the table\'s line should be in the console');
  same(await page.$eval('#scores', (e) => e.textContent), '', 'the score lines before the first point');
  // The key line says whose box is whose at the start, and how to stop.
  const keys = await page.$eval('#keys', (e) => e.innerText.replace(/\s+/g, ' '));
  for (const words of ['You play box 2 (near): keypad 1 3 move, 2 jumps',
                       'box 1 (far) is the computer\'s until U', 'Escape ends the game'])
    expect(keys.includes(words), `the key line should say "${words}", it says ${JSON.stringify(keys)}`);
  await b.waitFor(async () => (await b.pageState(page)).table === 'kept',
                  { timeout: playLimit, what: 'the table to be kept in the browser\'s storage' });
  // One picture, and nothing more while the page waits.
  same((await b.paints(page)).count, 1, 'frames painted before the key');
  await b.animationFrames(page, 20);
  same((await b.paints(page)).count, 1, 'frames painted twenty animation frames later');
  expectQuiet(log);
});

test('a first visit: a key pressed at once, while the table is being built, starts the match once it is built', async (scope) => {
  const { page, log } = await loaded(scope, { context: await scope.context() });
  await b.pressKey(page, 'Space');
  await b.waitForState(page, ['running'], playLimit);
  await framesPainted(page, 10);
  const s = await b.pageState(page);
  same(s.printed[0], 'Ballistics look-up table generation...Done', 'the first line printed');
  expectQuiet(log);
});

test('a later visit loads the table kept in the browser\'s storage', async (scope) => {
  const context = await scope.context();
  const first = await ready(scope, { context });
  await b.waitFor(async () => (await b.pageState(first.page)).table === 'kept',
                  { timeout: playLimit, what: 'the table to be kept' });
  await first.page.close();
  const { page, log } = await ready(scope, { context });
  const s = await b.pageState(page);
  same(s.table, 'restored', 'the table in storage');
  same(s.printed, ['Ballistics look-up table loading...Done'], 'lines printed before the key');
  expectQuiet(log);
});

test('the canvas shows the opening picture the desktop draws: court, net, score board, both boxes, the ball, pixel for pixel', async (scope) => {
  const r = await reference();
  // What is compared has the players in it: each box's top in its band,
  // the ball where its start place projects.
  for (const which of [1, 2]) {
    const t = pic.topOf(r.openingPixels, r.court, r.topColour[which - 1], which);
    expect(t.count > pic.wholeTop && t.stray === 0, `box ${which} in the reference: ${where(t)}, ${t.stray} stray`);
  }
  const ball = pic.ballOf(r.openingPixels, r.court, r.ballColours);
  expect(ball && Math.abs(ball.col - r.ballAt[0]) <= 2 && Math.abs(ball.row - r.ballAt[1]) <= 2,
         `the ball in the reference should be at ${r.ballAt}, it is at ${JSON.stringify(ball)}`);
  const players = r.openingPixels.filter((p, i) => p !== r.court[i]).length;

  const { page, log } = await ready(scope);
  const image = await b.canvasRGB(page);
  same([image.width, image.height], [600, 480], 'canvas size');
  let wrong = 0, onPlayers = 0;
  const first = [];
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const i = (y * image.width + x) * 3;
      const got = Array.from(image.rgb.subarray(i, i + 3));
      const want = Array.from(r.opening.rgb.subarray(i, i + 3));
      if (got.every((v, k) => v === want[k]))
        continue;
      wrong++;
      const block = (y >> 2) * pic.screenW + (x >> 2);
      if (r.openingPixels[block] !== r.court[block])
        onPlayers++;
      if (first.length < 5)
        first.push(`(${x}, ${y}) is ${got}, not ${want}`);
    }
  }
  expect(wrong === 0, `${wrong} canvas pixels differ from the desktop's opening picture, ` +
                      `${onPlayers} of them where players, shadows, ball or score are drawn: ${first.join('; ')}`);
  console.log(`      (600 x 480 pixels alike; ${players} of the 18000 back-buffer pixels are players, shadows, ball and score)`);
  expectQuiet(log);
});

// --- play -----------------------------------------------------------------------

test('a key starts the match: the overlay goes, frames are painted, the ball flies, the sound runs and mixes', async (scope) => {
  const r = await reference();
  const { page, log } = await ready(scope);
  await b.pressKey(page, 'Space');
  await b.waitForState(page, ['running'], playLimit);
  expect(await page.$eval('#overlay', (e) => e.hidden), 'the overlay should be gone');
  await framesPainted(page, 10);
  // The ball leaves its start place for box 1's end, up and to the left.
  const ball = await b.waitFor(async () => {
    const now = pic.ballOf(await backBuffer(page), r.court, r.ballColours);
    return now && now.col < r.ballAt[0] - 10 && now.row < r.ballAt[1] && now;
  }, { timeout: playLimit, what: `the ball to fly from ${r.ballAt} towards box 1` });
  console.log(`      (the ball seen at column ${ball.col.toFixed(1)}, row ${ball.row.toFixed(1)})`);
  // The sound: the page's AudioContext runs, and the game's audio callback
  // keeps mixing blocks, some of them not silent (a bounce or a stroke).
  await b.waitFor(async () => (await b.pageState(page)).audio === 'running',
                  { timeout: playLimit, what: 'the AudioContext to run' });
  const before = await b.sound(page);
  const heard = await b.waitFor(async () => {
    const now = await b.sound(page);
    return now.blocks >= before.blocks + 40 && now.loudBlocks > before.loudBlocks && now;
  }, { timeout: playLimit, what: 'forty more blocks mixed, one of them not silent' });
  console.log(`      (${heard.blocks} blocks mixed, ${heard.loudBlocks} not silent, loudest sample ${heard.peak.toFixed(3)} of full scale)`);
  expectQuiet(log);
});

// The keypad plays box 2 whatever Num Lock says; the browser reports the
// keys differently (digits, or End, Down and Page Down).
const keypad = [
  { code: 'Numpad1', does: 'crawls box 2 towards the lower left',
    moved: (was, now) => now.count > pic.wholeTop && now.col < was.col - 3 && now.row > was.row + 1 },
  { code: 'Numpad3', does: 'crawls box 2 towards the upper right',
    moved: (was, now) => now.count > pic.wholeTop && now.col > was.col + 3 && now.row < was.row - 1 },
  { code: 'Numpad2', does: 'makes box 2 jump: its top rises',
    moved: (was, now) => now.count > 0 && now.highestRow < was.highestRow - 4 },
];
for (const numLock of [true, false]) {
  for (const key of keypad) {
    test(`${key.code}, Num Lock ${numLock ? 'on' : 'off'}, ${key.does}`, async (scope) => {
      const { page, log } = await playing(scope);
      const was = await settledTop(page, 2);
      expect(was.count > pic.wholeTop, `box 2 at rest: ${where(was)}`);
      await b.holdKeyUntil(page, key.code, async () => key.moved(was, await topNow(page, 2)),
                           { numLock, timeout: playLimit, what: `box 2 to move from ${where(was)}` });
      expectQuiet(log);
    });
  }
}

test('D, while held, slows the game: fewer frames a second', async (scope) => {
  const { page, log } = await playing(scope);
  // Frames painted over a number of the page's own animation frames.
  const rate = async (n) => {
    const from = (await b.paints(page)).count;
    await b.animationFrames(page, n);
    return ((await b.paints(page)).count - from) / n;
  };
  await framesPainted(page, 3);
  const normal = await rate(60);
  await b.keyDown(page, 'KeyD');
  let slow;
  try {
    await framesPainted(page, 1);
    slow = await rate(60);
  } finally {
    await b.keyUp(page, 'KeyD');
  }
  console.log(`      (frames per animation frame: ${normal.toFixed(2)}, with D ${slow.toFixed(2)})`);
  expect(slow < normal / 2, `with D held ${slow.toFixed(2)} frames per animation frame, ${normal.toFixed(2)} without`);
  expectQuiet(log);
});

test('U hands box 1 to the letter keys: V crawls it to the upper right, X back', async (scope) => {
  const { page, log } = await playing(scope);
  await b.pressKey(page, 'KeyU');
  // The computer may have taken box 1 far towards the lower left, where the
  // far end of the court runs off the canvas: V crawls it back into view.
  let was = await settledTop(page, 1);
  if (was.count <= pic.wholeTop || was.leftmostCol < 8) {
    await b.holdKeyUntil(page, 'KeyV', async () => {
      const now = await topNow(page, 1);
      return now.count > pic.wholeTop && now.leftmostCol >= 8;
    }, { timeout: playLimit, what: 'box 1 to come into view' });
    was = await settledTop(page, 1);
  }
  await b.holdKeyUntil(page, 'KeyV', async () => {
    const now = await topNow(page, 1);
    return now.count > pic.wholeTop && now.col > was.col + 3 && now.row < was.row - 1;
  }, { timeout: playLimit, what: `V to crawl box 1 up and right from ${where(was)}` });
  const up = await settledTop(page, 1);
  await b.holdKeyUntil(page, 'KeyX', async () => {
    const now = await topNow(page, 1);
    return now.count > pic.wholeTop && now.col < up.col - 3 && now.row > up.row + 1;
  }, { timeout: playLimit, what: `X to crawl box 1 down and left from ${where(up)}` });
  expectQuiet(log);
});

test('I hands box 2 to the computer: rallies, and the score after each point on the page and in the console', async (scope) => {
  const r = await reference();
  const { page, log } = await playing(scope);
  const standing = await settledTop(page, 2);
  await b.pressKey(page, 'KeyI');
  // Box 2 now moves with nobody at the keys.
  await b.waitFor(async () => {
    const now = await topNow(page, 2);
    return now.count > 0 && (Math.abs(now.col - standing.col) > 2 || Math.abs(now.row - standing.row) > 1);
  }, { timeout: 120000, what: `box 2 to move by itself from ${where(standing)}` });
  // A point, then a rally after it: the ball crossing the middle of the
  // court, between the players.
  await b.waitFor(async () => (await b.pageState(page)).printed.length >= 2,
                  { timeout: 120000, interval: 200, what: 'a point to be played' });
  const rally = await b.waitFor(async () => {
    const image = await b.canvasRGB(page, { png: !!options.screenshot });
    const { pixels, uneven } = pic.backBuffer(image);
    const ball = uneven === 0 && pic.ballOf(pixels, r.court, r.ballColours);
    return ball && ball.col > 55 && ball.col < 95 && image;
  }, { timeout: 120000, interval: 0, what: 'the ball over the middle of the court' });
  if (options.screenshot) {
    await writeFile(options.screenshot, rally.png);
    console.log(`      (a rally kept in ${options.screenshot})`);
  }
  // Three points played; the lines printed are the table's, then the
  // score after each point, one point after the other from love all.
  const s = await b.waitFor(async () => {
    const now = await b.pageState(page);
    return now.printed.length >= 4 && now;
  }, { timeout: 240000, interval: 200, what: 'three points to be played' });
  const scores = s.printed.slice(1);
  expect(tableLine.test(s.printed[0]),
         `the first line printed should be the table's, it is ${JSON.stringify(s.printed[0])}`);
  same(pic.notAMatch(scores), '', 'the score lines');
  // The page shows the score lines, and them only: the table's line is the
  // console's alone.
  const shown = (await page.$eval('#scores', (e) => e.textContent)).split('\n');
  same(shown.slice(0, scores.length), scores, 'the lines the page shows');
  const logged = b.consoleOf(log, 'log');
  for (const line of s.printed)
    expect(logged.includes(line), `the console should have ${JSON.stringify(line)}, it has ${JSON.stringify(logged)}`);
  console.log(`      (${scores.map((line) => JSON.stringify(line)).join(', ')})`);
  expectQuiet(log);
});

test('Escape ends the game: no more frames, the page says so', async (scope) => {
  const { page, log } = await playing(scope);
  await framesPainted(page, 3);
  await b.pressKey(page, 'Escape');
  await b.waitForState(page, ['ended'], playLimit);
  const overlay = await page.$eval('#overlay', (e) => ({ hidden: e.hidden, text: e.textContent }));
  expect(!overlay.hidden && /has ended/.test(overlay.text), `the overlay shows ${JSON.stringify(overlay)}`);
  const after = (await b.paints(page)).count;
  await b.animationFrames(page, 20);
  same((await b.paints(page)).count, after, 'frames painted twenty animation frames after the end');
  expectQuiet(log);
});

// --- pause and gamepads ---------------------------------------------------------

// A colour as the window shows it (0xRRGGBB), at the half brightness the
// paused game draws: each of its RGB565 channels halved.
function dimmed(colour) {
  const r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
  return (((r >> 4) << 3) << 16) | (((g >> 3) << 2) << 8) | ((b >> 4) << 3);
}

// Waits until the game says (Module.onPause) it is paused, or playing.
function pausedIs(page, paused) {
  return b.waitFor(async () => (await b.pageState(page)).paused === paused,
                   { timeout: playLimit, what: `the game to be ${paused ? 'paused' : 'playing again'}` });
}

// The sound runs: the page's AudioContext, and the game's mixing.
async function soundRuns(page) {
  await b.waitFor(async () => (await b.pageState(page)).audio === 'running',
                  { timeout: playLimit, what: 'the AudioContext to run' });
  const from = (await b.sound(page)).blocks;
  await b.waitFor(async () => (await b.sound(page)).blocks >= from + 10,
                  { timeout: playLimit, what: 'ten more blocks of sound mixed' });
}

// While paused the canvas shows the court at half brightness under the
// players, and nothing moves: no frame is painted, no sound mixed, the
// AudioContext is held.
async function expectPaused(page) {
  const r = await reference();
  const pixels = await backBuffer(page);
  const dark = pixels.filter((p, i) => p === dimmed(r.court[i])).length;
  const bright = pixels.filter((p, i) => p === r.court[i] && p !== dimmed(p)).length;
  expect(dark > 0.7 * pixels.length && bright < 0.01 * pixels.length,
         `the canvas should show the court dimmed: ${dark} of ${pixels.length} pixels are, ` +
         `${bright} are as bright as in play`);
  await b.waitFor(async () => (await b.pageState(page)).audio === 'suspended',
                  { timeout: playLimit, what: 'the AudioContext to be held' });
  const paints = (await b.paints(page)).count;
  const blocks = (await b.sound(page)).blocks;
  await b.animationFrames(page, 30);
  same((await b.paints(page)).count, paints, 'frames painted while paused');
  same((await b.sound(page)).blocks, blocks, 'blocks of sound mixed while paused');
}

test('P pauses: the picture dimmed, no frames, the sound held; P resumes', async (scope) => {
  const { page, log } = await playing(scope);
  await soundRuns(page);
  await b.pressKey(page, 'KeyP');
  await pausedIs(page, true);
  await expectPaused(page);
  await b.pressKey(page, 'KeyP');
  await pausedIs(page, false);
  await framesPainted(page, 5);
  await soundRuns(page);
  expectQuiet(log);
});

// The page hidden (another tab, another app on a phone) or the browser's
// window losing the focus pauses the game; coming back does not resume it,
// a tap on the picture does.  The page is told it is hidden as a browser
// tells it, with its visibilitychange event.
const away = [
  { name: 'the page hidden',
    leave: () => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    },
    back: () => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    } },
  { name: 'the window losing the focus',
    leave: () => window.dispatchEvent(new Event('blur')),
    back: () => window.dispatchEvent(new Event('focus')) },
];
for (const a of away) {
  test(`${a.name} pauses; back, the game stays paused until a tap on the picture`, async (scope) => {
    const { page, log } = await playing(scope);
    await soundRuns(page);
    await page.evaluate(a.leave);
    await pausedIs(page, true);
    await page.evaluate(a.back);
    await expectPaused(page);
    await page.click('#canvas');
    await pausedIs(page, false);
    await framesPainted(page, 5);
    await soundRuns(page);
    expectQuiet(log);
  });
}

// A stand-in for the browser's gamepads: navigator.getGamepads returns one
// pad of the standard layout, connected while the match runs (a browser
// shows a page a pad only once one of its buttons is pressed), whose buttons
// and axes the test changes.
async function connectPad(page) {
  await page.evaluate(() => {
    const pad = {
      id: 'Stand-in pad (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard',
      timestamp: 0, axes: [0, 0, 0, 0],
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    };
    window.__pad = pad;
    navigator.getGamepads = () => [pad];
  });
}

// Sets a button of the pad ({ button, pressed }) or an axis ({ axis, value }).
function setPad(page, control) {
  return page.evaluate((c) => {
    if (c.button !== undefined)
      Object.assign(window.__pad.buttons[c.button], { pressed: c.pressed, touched: c.pressed, value: c.pressed ? 1 : 0 });
    else
      window.__pad.axes[c.axis] = c.value;
  }, control);
}

// Holds a control of the pad until held() is true, then lets it go.
async function holdPadUntil(page, control, held, what) {
  const on = control.button !== undefined ? { button: control.button, pressed: true } : control;
  const off = control.button !== undefined ? { button: control.button, pressed: false } : { axis: control.axis, value: 0 };
  await setPad(page, on);
  try {
    return await b.waitFor(held, { timeout: playLimit, what });
  } finally {
    await setPad(page, off);
  }
}

test('a gamepad connected during play plays box 2: the d-pad and the stick crawl it, a face button jumps it, Start resumes a paused game', async (scope) => {
  const { page, log } = await playing(scope);
  await connectPad(page);
  const controls = [
    { what: 'the d-pad\'s left', control: { button: 14 }, like: keypad[0] },
    { what: 'the stick right', control: { axis: 0, value: 1 }, like: keypad[1] },
    { what: 'the face button A', control: { button: 0 }, like: keypad[2] },
  ];
  for (const c of controls) {
    const was = await settledTop(page, 2);
    expect(was.count > pic.wholeTop, `box 2 at rest: ${where(was)}`);
    await holdPadUntil(page, c.control, async () => c.like.moved(was, await topNow(page, 2)),
                       `${c.what} to do what ${c.like.code} does: ${c.like.does}, from ${where(was)}`);
  }
  await b.pressKey(page, 'KeyP');
  await pausedIs(page, true);
  await setPad(page, { button: 9, pressed: true });
  await pausedIs(page, false);
  await setPad(page, { button: 9, pressed: false });
  await framesPainted(page, 5);
  expectQuiet(log);
});

// --- the page -------------------------------------------------------------------

test('the whole download is within 300 KB as gzip -9 compresses it', async () => {
  const sizes = await downloadSizes(options.folder);
  console.log(`      (${sizes.files.map((f) => `${f.name} ${f.gzip}`).join(', ')}: ${sizes.total} bytes)`);
  expect(sizes.total <= 300 * 1024, `${sizes.total} bytes`);
});

// The court takes the largest whole number of device pixels a game pixel
// that fits the window beside what goes with it (the key line and the score
// lines; on a touch screen the buttons), never overflowing, never smoothed:
// the issue's windows, a laptop at 1.25 device pixels a CSS pixel, and
// phones upright and on their side.  A ratio that is not whole is the
// browser's own (real), as on a real screen.  touch: a phone's touch screen,
// emulated by Chromium (its device metrics as a phone's, touch events on).
const layouts = [
  { name: 'a 1280x1024 window', width: 1280, height: 1024, ratio: 1, pixels: 7 },
  { name: 'a 1366x768 window', width: 1366, height: 768, ratio: 1, pixels: 5 },
  { name: 'a 1920x960 window', width: 1920, height: 960, ratio: 1, pixels: 7 },
  { name: 'a window 500 wide', width: 500, height: 800, ratio: 1, pixels: 3 },
  { name: 'a 1000x900 window at 1.5 device pixels a CSS pixel', width: 1000, height: 900, ratio: 1.5,
    pixels: 9 },
  { name: 'a 1366x768 window at 1.25 device pixels a CSS pixel', width: 1366, height: 768,
    ratio: 1.25, real: true, pixels: 6 },
  { name: 'a 390x844 phone upright, 3 device pixels a CSS pixel', width: 390, height: 844, ratio: 3,
    touch: true, pixels: 7 },
  { name: 'a 844x390 phone on its side, 3 device pixels a CSS pixel', width: 844, height: 390,
    ratio: 3, touch: true, pixels: 7 },
  { name: 'a 412x915 phone upright, 2.625 device pixels a CSS pixel', width: 412, height: 915,
    ratio: 2.625, real: true, touch: true, pixels: 6 },
  { name: 'a 360x740 phone upright, 2 device pixels a CSS pixel', width: 360, height: 740, ratio: 2,
    touch: true, pixels: 4 },
];

// One browser for each ratio a browser must be started with, kept for the
// cases that need it and closed at the end.
const scaledBrowsers = new Map();
function browserAt(ratio) {
  if (!scaledBrowsers.has(ratio))
    scaledBrowsers.set(ratio, b.launchBrowser([], { deviceScale: ratio }));
  return scaledBrowsers.get(ratio);
}

function viewportOf(l) {
  return { width: l.width, height: l.height, deviceScaleFactor: l.real ? 0 : l.ratio,
           isMobile: !!l.touch, hasTouch: !!l.touch };
}

// Where the page's parts are, in CSS pixels of the viewport (null for one
// not shown), and what the browser makes of the canvas.
function layoutOf(page) {
  return page.evaluate(() => {
    const box = (selector) => {
      const e = document.querySelector(selector);
      if (!e || getComputedStyle(e).display === 'none')
        return null;
      const { left, top, right, bottom, width, height } = e.getBoundingClientRect();
      return { left, top, right, bottom, width, height };
    };
    const root = document.documentElement;
    return {
      ratio: devicePixelRatio, width: root.clientWidth, height: innerHeight,
      scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight,
      canvas: box('#canvas'), pad: box('#pad'), about: box('#about'),
      rendering: getComputedStyle(document.getElementById('canvas')).imageRendering,
      overlay: document.getElementById('overlay').innerText,
      full: document.fullscreenElement && document.fullscreenElement.id,
    };
  });
}

// Device pixels a game pixel takes, across and down, by the canvas's size on
// the page: the same whole number both ways, or the two of them.
function factorOf(at) {
  const across = at.canvas.width * at.ratio / pic.screenW;
  const down = at.canvas.height * at.ratio / pic.screenH;
  const whole = Math.round(across);
  return Math.abs(across - whole) < 1e-3 && Math.abs(down - whole) < 1e-3 ? whole : [across, down];
}

// The court, and what must be seen with it, inside the window.
function expectInView(at, what, parts) {
  const inside = (r) => r && r.left >= 0 && r.top >= 0 && r.right <= at.width + 1e-3 &&
                        r.bottom <= at.height + 1e-3;
  for (const part of parts)
    expect(inside(at[part]), `${what}: the ${part} should be in the ${at.width}x${at.height} window, ` +
                             `it is at ${JSON.stringify(at[part])}`);
  expect(at.scrollWidth <= at.width, `${what}: the page is ${at.scrollWidth} wide in a window ${at.width} wide`);
}

// The court as the screen shows it, in device pixels: every game pixel of
// the opening picture an exact square of pixels, side by side, not one
// pixel blended or out of place.  The overlay that asks for a key is set
// aside for the screenshot.
async function expectExactSquares(page, at, pixels) {
  const r = await reference();
  await page.$eval('#overlay', (e) => { e.style.visibility = 'hidden'; });
  await b.animationFrames(page, 2);
  const shot = pic.decodePNG(Buffer.from(await page.screenshot()));
  await page.$eval('#overlay', (e) => { e.style.visibility = ''; });
  const left = Math.round(at.canvas.left * at.ratio);
  const top = Math.round(at.canvas.top * at.ratio);
  const { wrong, first } = pic.enlargedDifferences(shot, left, top, r.openingPixels, pixels);
  expect(wrong === 0, `${wrong} screen pixels of the court at (${left}, ${top}) differ from the ` +
                      `opening picture enlarged ${pixels} times: ${first.join('; ')}`);
}

for (const l of layouts) {
  test(`${l.name}: the court at ${l.pixels} device pixels a game pixel, in view, each an exact square` +
       (l.touch ? '; the buttons under it, "tap to start"' : '; no buttons'), async (scope) => {
    const context = l.real ? await browserAt(l.ratio) : browser;
    const { page, log } = await loaded(scope, { context, viewport: viewportOf(l) });
    const at = await layoutOf(page);
    same(at.ratio, l.ratio, 'device pixels a CSS pixel');
    same(factorOf(at), l.pixels, 'device pixels a game pixel');
    same(at.rendering, 'pixelated', 'image-rendering');
    same(!!at.pad, !!l.touch, 'the buttons shown');
    if (l.touch) {
      expectInView(at, l.name, ['canvas', 'pad']);
      same(at.overlay, 'Tap to start', 'the overlay');
    } else {
      // On a keyboard's page the key line and the score lines are in view
      // too, and the page does not scroll.
      expectInView(at, l.name, ['canvas', 'about']);
      expect(at.scrollHeight <= at.height, `the page is ${at.scrollHeight} high in a window ${at.height} high`);
      expect(/press a key to start/i.test(at.overlay), `the overlay says ${JSON.stringify(at.overlay)}`);
    }
    await expectExactSquares(page, at, l.pixels);
    expectQuiet(log);
  });
}

test('the full-screen button: the court alone on the screen by the same rule, and back to the page\'s size after', async (scope) => {
  const { page, log } = await loaded(scope, { viewport: { width: 1000, height: 800, deviceScaleFactor: 1 } });
  const before = await layoutOf(page);
  same(factorOf(before), 5, 'device pixels a game pixel on the page, beside the key line');
  // The browser tells the page that it went full screen, or left it, at its
  // next animation frame, and the page then takes its new size.  The screen
  // here is the window, 1000 by 800: 6 times 150 by 120 fits it.
  await page.click('#fullscreen');
  const full = await b.waitFor(async () => {
    const at = await layoutOf(page);
    return at.full === 'court' && factorOf(at) === 6 && at;
  }, { timeout: playLimit, what: 'the court to go full screen at 6 device pixels a game pixel' });
  expectInView(full, 'in full screen', ['canvas']);
  await expectExactSquares(page, full, 6);
  await page.evaluate(() => document.exitFullscreen());
  const after = await b.waitFor(async () => {
    const at = await layoutOf(page);
    return at.full === null && factorOf(at) === 5 && at;
  }, { timeout: playLimit, what: 'the court to leave full screen, back at 5 device pixels a game pixel' });
  expectInView(after, 'back on the page', ['canvas', 'about']);
  expectQuiet(log);
});

// --- touch ----------------------------------------------------------------------

// A phone, as Chromium emulates one: its screen, its ratio, touch events.
const phone = viewportOf(layouts.find((l) => l.name.startsWith('a 390x844')));
const smallPhone = viewportOf(layouts.find((l) => l.name.startsWith('a 360x740')));
const phoneOnItsSide = viewportOf(layouts.find((l) => l.name.startsWith('a 844x390')));

// The three buttons under the court, left to right, as the keypad's keys.
const buttonOf = { Numpad1: 0, Numpad2: 1, Numpad3: 2 };
const buttonNames = ['left (↙)', 'jump (⤒)', 'right (↗)'];
const keypadKey = (code) => keypad.find((key) => key.code === code);

// A finger on the index-th button, or wherever else.
async function finger(page, id, index) {
  return { ...(await b.middleOf(page, '#pad button', index)), id };
}

// The page on a phone once a tap on the court has started the match.
async function tapped(scope, viewport = phone) {
  const opened = await ready(scope, { viewport });
  await b.touch(opened.page, 'touchStart', [{ ...(await b.middleOf(opened.page, '#overlay')), id: 1 }]);
  await b.touch(opened.page, 'touchEnd', []);
  await b.waitForState(opened.page, ['running'], playLimit);
  return opened;
}

// Puts fingers down and keeps them there until held() is true; they leave
// whatever happened.
async function holdFingersUntil(page, fingers, held, what) {
  await b.touch(page, 'touchStart', fingers);
  try {
    return await b.waitFor(held, { timeout: playLimit, what });
  } finally {
    await b.touch(page, 'touchEnd', []);
  }
}

test('on a phone, "tap to start": a tap on the court starts the match and its sound', async (scope) => {
  const { page, log } = await ready(scope, { viewport: phone });
  same(await page.$eval('#overlay', (e) => e.innerText), 'Tap to start', 'the overlay');
  await b.touch(page, 'touchStart', [{ ...(await b.middleOf(page, '#overlay')), id: 1 }]);
  await b.touch(page, 'touchEnd', []);
  await b.waitForState(page, ['running'], playLimit);
  expect(await page.$eval('#overlay', (e) => e.hidden), 'the overlay should be gone');
  await framesPainted(page, 10);
  // A finger lets sound start only as it leaves the glass.
  await b.waitFor(async () => (await b.pageState(page)).audio === 'running',
                  { timeout: playLimit, what: 'the AudioContext to run' });
  expectQuiet(log);
});

// The key line as the page shows it: its visible words, and the keys it
// shows as keys.
function keyLineOf(page) {
  return page.$eval('#keys', (e) => ({
    text: e.innerText.replace(/\s+/g, ' '),
    keys: Array.from(e.querySelectorAll('kbd'))
      .filter((k) => k.getClientRects().length > 0).map((k) => k.textContent),
  }));
}

// A phone has none of the keys: its key line says what the buttons do and
// how a paused game goes on, and names no key; a keyboard's page names
// them all.
test('the key line: on a phone the buttons and the tap that resumes, no key; on a keyboard\'s page the keys', async (scope) => {
  const onPhone = await keyLineOf((await loaded(scope, { viewport: phone })).page);
  for (const words of ['You play box 2 (near) with the buttons: ↙ ↗ move, ⤒ jumps, higher when held',
                       'a tap on the picture resumes a paused game'])
    expect(onPhone.text.includes(words),
           `the phone's key line should say "${words}", it says ${JSON.stringify(onPhone.text)}`);
  same(onPhone.keys, [], 'the keys the phone\'s key line shows');
  const named = onPhone.text.match(/\b(keypad|keys?|Escape|Num Lock|[UXVCIDP])\b/);
  expect(!named, `the phone's key line names a key, "${named && named[0]}": ${JSON.stringify(onPhone.text)}`);

  const onKeyboard = await keyLineOf((await loaded(scope)).page);
  same(onKeyboard.keys, ['1', '3', '2', 'U', 'X', 'V', 'C', 'I', 'D', 'P', 'Escape'],
       'the keys the keyboard\'s key line shows');
  expect(!onKeyboard.text.includes('⤒'),
         `the keyboard's key line tells of buttons it does not show: ${JSON.stringify(onKeyboard.text)}`);
});

for (const key of keypad) {
  const index = buttonOf[key.code];
  test(`on a phone, the ${buttonNames[index]} button, held, ${key.does}`, async (scope) => {
    const { page, log } = await tapped(scope);
    const was = await settledTop(page, 2);
    expect(was.count > pic.wholeTop, `box 2 at rest: ${where(was)}`);
    await holdFingersUntil(page, [await finger(page, 1, index)],
                           async () => key.moved(was, await topNow(page, 2)),
                           `box 2 to move from ${where(was)}`);
    expectQuiet(log);
  });
}

test('on a phone, two fingers at once: box 2 crawls to the upper right and jumps', async (scope) => {
  const { page, log } = await tapped(scope, smallPhone);
  const was = await settledTop(page, 2);
  expect(was.count > pic.wholeTop, `box 2 at rest: ${where(was)}`);
  const right = await finger(page, 1, 2);
  const jump = await finger(page, 2, 1);
  await b.touch(page, 'touchStart', [right]);
  await b.touch(page, 'touchStart', [right, jump]);
  try {
    let crawled = false, rose = false;
    await b.waitFor(async () => {
      const now = await topNow(page, 2);
      crawled ||= now.count > 0 && now.col > was.col + 3 && now.row < was.row - 1;
      rose ||= now.count > 0 && now.highestRow < was.highestRow - 4;
      return crawled && rose;
    }, { timeout: playLimit, what: `box 2 to crawl up and right, and to rise, from ${where(was)}` });
    if (options.phoneScreenshot) {
      await writeFile(options.phoneScreenshot, await phoneShot(page));
      console.log(`      (the page on a phone kept in ${options.phoneScreenshot})`);
    }
  } finally {
    await b.touch(page, 'touchEnd', []);
  }
  expectQuiet(log);
});

test('on a phone on its side, a finger that slides off a button lets it go, and onto another presses that; the page neither scrolls nor zooms', async (scope) => {
  const { page, log } = await tapped(scope, phoneOnItsSide);
  const was = await settledTop(page, 2);
  expect(was.count > pic.wholeTop, `box 2 at rest: ${where(was)}`);
  const left = await finger(page, 1, 0);
  await b.touch(page, 'touchStart', [left]);
  try {
    const moving = await b.waitFor(async () => {
      const now = await topNow(page, 2);
      return keypadKey('Numpad1').moved(was, now) && now;
    }, { timeout: playLimit, what: `box 2 to crawl down and left from ${where(was)}` });
    // The finger slides up off the button, onto the court, and stays down:
    // the box stops within a crawl, far from the end of its line.
    await b.touch(page, 'touchMove', [{ ...left, y: left.y - 120 }]);
    const rest = await settledTop(page, 2);
    expect(rest.col > moving.col - 8, `box 2 should stop once the finger left the button: it went ` +
                                      `from ${where(moving)} to ${where(rest)}`);
    same(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]), [0, 0, 1],
         'the page\'s scroll and zoom');
    // The same finger slides on, onto the right button: box 2 crawls back.
    await b.touch(page, 'touchMove', [await finger(page, 1, 2)]);
    await b.waitFor(async () => keypadKey('Numpad3').moved(rest, await topNow(page, 2)),
                    { timeout: playLimit, what: `box 2 to crawl up and right from ${where(rest)}` });
  } finally {
    await b.touch(page, 'touchEnd', []);
  }
  expectQuiet(log);
});

// The page down to the score lines, as the phone shows it: the README's
// picture.
async function phoneShot(page) {
  const bottom = await page.$eval('main', (e) => e.getBoundingClientRect().bottom);
  const width = await page.evaluate(() => innerWidth);
  return page.screenshot({ clip: { x: 0, y: 0, width, height: Math.ceil(bottom) } });
}

// --- bad input --------------------------------------------------------------------

// A picture or a sound spoilt in a copy of data/, packed into a copy of the
// site as scripts/build-web packs it.  The desktop game, run on the same
// files, says why it will not start; the page must say the same, and the
// game must not start.
const badInput = [
  { name: 'a missing picture', file: 'background.png', spoil: (f) => rm(f),
    says: 'background.png: No such file or directory' },
  { name: 'a picture that is not a PNG', file: 'board/a.png', spoil: (f) => writeFile(f, ''),
    says: 'board/a.png: not a PNG file' },
  { name: 'a missing sound', file: 'sounds/fast2.wav', spoil: (f) => rm(f),
    says: 'The sound file sounds/fast2.wav could not be found\nExiting with error.' },
  { name: 'a sound that is not a WAVE file', file: 'sounds/finished/ball_bounce.wav',
    spoil: (f) => writeFile(f, 'not a sound\n'),
    says: 'sounds/finished/ball_bounce.wav: This file is not in WAVE format' },
];

// What the desktop game prints when it stops at start-up in folder data:
// { status, out, err } with the lines of standard output and error.
async function desktopRefusal(data) {
  expect(existsSync(options.game), `no ${options.game}: build the desktop game (cmake --build build)`);
  const result = await run(options.game, [], {
    cwd: data, timeout: 30000,
    env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' },
  }).then((r) => ({ status: 0, ...r }), (e) => ({ status: e.killed ? 'killed' : e.code, ...e }));
  const lines = (text) => String(text).split('\n').filter((line) => line !== '');
  return { status: result.status, out: lines(result.stdout), err: lines(result.stderr) };
}

for (const c of badInput) {
  test(`${c.name} (${c.file}): the game's own message on the page, and no game`, async (scope) => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'softcourt-web-bad-'));
    scope.closing.push(() => rm(dir, { recursive: true, force: true }));
    const site = path.join(dir, 'site');
    const data = path.join(dir, 'data');
    await cp(options.folder, site, { recursive: true });
    await cp(path.join(top, 'data'), data, { recursive: true });
    await c.spoil(path.join(data, c.file));
    await run(path.join(top, 'scripts/build-web'), ['--pack-data', data, site]);

    const desktop = await desktopRefusal(data);
    same(desktop.status, 1, 'the desktop game\'s exit status');
    const reason = desktop.err.at(-1) === 'Exiting with error.' ? desktop.err.slice(-2) : desktop.err.slice(-1);
    same(reason.join('\n'), c.says, 'the desktop game\'s message');

    const served = await b.startServer(site);
    scope.closing.push(() => served.close());
    const { page, log } = await scope.open(served.url);
    const s = await b.waitForState(page, ['failed', 'ready', 'ended'], loadLimit);
    same(s.state, 'failed', 'the page\'s state');
    same(s.failure, c.says, 'the message the page shows');
    same(s.errors, desktop.err, 'standard error, as the desktop game\'s');
    same(s.printed, desktop.out, 'standard output, as the desktop game\'s');
    const overlay = await page.$eval('#overlay', (e) => ({ hidden: e.hidden, text: e.innerText }));
    expect(!overlay.hidden && overlay.text.includes(c.says),
           `the overlay should show the message, it shows ${JSON.stringify(overlay)}`);
    // A key does not start it.
    await b.pressKey(page, 'Space');
    await b.animationFrames(page, 10);
    same((await b.pageState(page)).state, 'failed', 'the page\'s state after a key');
    same((await b.paints(page)).count, 0, 'frames painted');
    expectQuiet(log, desktop.err);
  });
}

// --- a friend, through the match server (--friend) --------------------------------

// A match of 600 ticks (9 s of play) between random players, and the
// limits for a whole match: the machine may be busy.
const friendTicks = 600;
const matchLimit = 90000;
const stateLine = /^state [0-9a-f]{16} at tick \d+$/;
const scoreLine = /^(0|15|30|40|A) - (0|15|30|40|A)\t\d+ - \d+\t\d+ - \d+$/;

// A child program's lines as they come, and its end ({ status, out, err }).
function started(program, args, cwd) {
  const child = spawn(program, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const r = { out: [], err: [], status: null, child };
  for (const [stream, lines] of [[child.stdout, r.out], [child.stderr, r.err]]) {
    let partial = '';
    stream.on('data', (chunk) => {
      const parts = (partial + chunk).split('\n');
      partial = parts.pop();
      lines.push(...parts);
    });
  }
  r.done = new Promise((resolve) => child.on('close', (code, signal) => {
    r.status = code ?? signal;
    resolve(r);
  }));
  child.on('error', (error) => r.err.push(String(error)));
  return r;
}

// Stops a child program the case started, if it still runs.
function stopping(r) {
  return () => {
    if (r.status === null)
      r.child.kill('SIGKILL');
    return r.done;
  };
}

// The real match server on loopback, on a port of its own choosing, serving
// the built page and its WebSocket; stopped when the case ends.
async function matchServer(scope, words = []) {
  expect(existsSync(options.server), `no ${options.server}: build the desktop programs`);
  const r = started(options.server, ['--port', '0', '--web', options.folder, ...words]);
  scope.closing.push(stopping(r));
  const port = await b.waitFor(() => {
    const said = [...r.out, ...r.err].map((l) => /listening on port (\d+)/.exec(l)).find((m) => m);
    if (!said && r.status !== null)
      throw new Error(`the match server ended with status ${r.status}: ${r.err.join('\n')}`);
    return said && Number(said[1]);
  }, { timeout: 10000, what: 'the match server to listen' });
  return { url: `http://127.0.0.1:${port}/`, address: `127.0.0.1:${port}` };
}

// The desktop's headless program, in a folder of its own where it keeps
// its table (made by the first that needs it).
let matchFolder = null;
async function desktop(scope, args) {
  expect(existsSync(options.match), `no ${options.match}: build the desktop programs`);
  matchFolder ??= await mkdtemp(path.join(os.tmpdir(), 'softcourt-web-friend-'));
  const r = started(options.match, args, matchFolder);
  scope.closing.push(stopping(r));
  return r;
}

async function ended(r, what) {
  await b.waitFor(() => r.status !== null, { timeout: matchLimit, what: `${what} to end` });
  return r;
}

// The first line a page printed that matches pattern, waited for.
async function printed(page, pattern, what, timeout = playLimit) {
  return b.waitFor(async () => (await b.pageState(page)).printed.find((l) => pattern.test(l)),
                   { timeout, what });
}

// A page's code, once its room is had: from its console, and as the page
// shows it with its link.
async function codeOf(page, server) {
  const code = /^code ([2-9A-HJKMNP-Z]{6})$/.exec(
    await printed(page, /^code /, 'the page to print its room\'s code'))[1];
  const shown = await page.evaluate(() => ({
    link: document.getElementById('friend-link').value,
    code: document.getElementById('friend-code').textContent,
    shareShown: !document.getElementById('friend-share').hidden,
  }));
  same(shown, { link: `${server.url}#join=${code}`, code, shareShown: true }, 'the link shown');
  return code;
}

// A page at the end of its match: ended cleanly, its last line the state.
async function pageEnd(page) {
  const s = await b.waitForState(page, ['ended', 'failed'], matchLimit);
  same([s.state, s.failure], ['ended', ''], 'the page at the end of the match');
  expect(stateLine.test(s.printed.at(-1)), `the page's last line: ${JSON.stringify(s.printed.at(-1))}`);
  return s;
}

const scoreLinesOf = (lines) => lines.filter((l) => scoreLine.test(l));
const randomly = (seed) => `?ticks=${friendTicks}&keys=random:${seed}`;

friendTest('two pages: one hosts (#host) and shows the link, the other joins by it (#join=CODE); both end in the same state, with the same score lines', async (scope) => {
  const server = await matchServer(scope);
  const host = await scope.open(`${server.url}${randomly(1)}#host`);
  const code = await codeOf(host.page, server);
  const joiner = await scope.open(`${server.url}${randomly(2)}#join=${code}`);
  const [a, z] = [await pageEnd(host.page), await pageEnd(joiner.page)];
  same(z.printed.at(-1), a.printed.at(-1), 'the joiner\'s last line, as the host\'s');
  same(a.printed.at(-1).endsWith(` at tick ${friendTicks}`), true, 'the match ends at its tick');
  same(scoreLinesOf(z.printed), scoreLinesOf(a.printed), 'the joiner\'s score lines, as the host\'s');
  expect(scoreLinesOf(a.printed).length > 0, 'no point was played');
  expectQuiet(host.log);
  expectQuiet(joiner.log);
});

// Copy the link: onto the clipboard where the browser gives the page one;
// where it gives none (a page served without https), the link is selected
// in its field for the player to copy.
const copying = [
  { name: 'onto the clipboard', clipboard: true },
  { name: 'selected where the page has no clipboard', clipboard: false },
];
for (const c of copying) {
  friendTest(`Play a friend, then Copy the link: ${c.name}`, async (scope) => {
    const server = await matchServer(scope);
    const context = await scope.context();
    await context.overridePermissions(server.url.replace(/\/$/, ''),
                                      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    const page = await context.newPage();
    scope.closing.push(() => page.close());
    if (!c.clipboard)
      await page.evaluateOnNewDocument(() => {
        Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
      });
    await page.goto(server.url, { waitUntil: 'load' });
    await b.waitForState(page, ['ready'], loadLimit);
    await page.click('#friend-button');
    const code = await codeOf(page, server);
    await page.click('#friend-copy');
    const link = `${server.url}#join=${code}`;
    if (c.clipboard) {
      await b.waitFor(async () => await page.$eval('#friend-copy', (e) => e.textContent) === 'Copied',
                      { timeout: playLimit, what: 'the button to say the link is copied' });
      same(await page.evaluate(() => navigator.clipboard.readText()), link, 'the clipboard');
    } else {
      const field = await page.$eval('#friend-link', (e) => ({
        value: e.value, from: e.selectionStart, to: e.selectionEnd, focused: document.activeElement === e,
      }));
      same(field, { value: link, from: 0, to: link.length, focused: true }, 'the link\'s field');
    }
  });
}

// A page and softcourt_match meet by a code whichever of the two has the
// room, and end alike.
for (const pageHosts of [true, false]) {
  friendTest(pageHosts ? 'a page hosts, the desktop joins by its code: the same state at the end'
                       : 'the desktop hosts, a page joins by its code: the same state at the end',
             async (scope) => {
    const server = await matchServer(scope);
    const words = ['--server', server.address, '--ticks', String(friendTicks), '--keys', 'random:3'];
    let page, log, program;
    if (pageHosts) {
      ({ page, log } = await scope.open(`${server.url}${randomly(4)}#host`));
      program = await desktop(scope, ['--join', (await codeOf(page, server)).toLowerCase(), ...words]);
    } else {
      program = await desktop(scope, ['--host', ...words]);
      const said = await b.waitFor(() => program.out.find((l) => l.startsWith('code ')) ||
                                         (program.status !== null && 'ended'),
                                   { timeout: playLimit, what: 'softcourt_match to say its code' });
      same(/^code [2-9A-HJKMNP-Z]{6}$/.test(said), true, `softcourt_match's first line ${said}`);
      ({ page, log } = await scope.open(`${server.url}${randomly(4)}#join=${said.slice(5)}`));
    }
    const s = await pageEnd(page);
    await ended(program, 'softcourt_match');
    same([program.status, program.err], [0, []], 'softcourt_match\'s status and standard error');
    same(s.printed.at(-1), program.out.at(-1), 'the page\'s last line, as softcourt_match\'s');
    same(scoreLinesOf(s.printed), scoreLinesOf(program.out), 'the page\'s score lines, as softcourt_match\'s');
    expectQuiet(log);
  });
}

friendTest('a page closed in the middle of a match ends the desktop\'s with its line, status 1', async (scope) => {
  const server = await matchServer(scope);
  const { page } = await scope.open(`${server.url}?keys=random:5#host`);
  const program = await desktop(scope, ['--join', await codeOf(page, server),
                                        '--server', server.address, '--keys', 'random:6',
                                        '--ticks', '100000']);
  await b.waitForState(page, ['running'], playLimit);
  await framesPainted(page, 60);
  await page.close();
  await ended(program, 'softcourt_match');
  same(program.status, 1, 'softcourt_match\'s status');
  console.log(`      (softcourt_match: ${program.err.at(-1)})`);
  expect(/^(Connection to .+ lost|softcourt_match: the match server's relay is gone: .+)$/
           .test(program.err.at(-1)), `softcourt_match's last line: ${JSON.stringify(program.err)}`);
  same(program.out.filter((l) => stateLine.test(l)), [], 'a state line from a match that was lost');
});

// Over TLS, as docs/network.md puts the server behind Debian's nginx: a
// certificate the case makes with openssl, nginx on loopback passing the
// page and the WebSocket's upgrade on to the match server, two pages from
// https:// meeting through wss:// and playing to the same end, each saying
// the same path; a browser of its own takes the case's certificate.
friendTest('two pages over https through nginx: the page and its WebSocket over TLS, and the same state at the end', async (scope) => {
  const nginx = '/usr/sbin/nginx';
  const openssl = '/usr/bin/openssl';
  for (const program of [nginx, openssl])
    expect(existsSync(program), `no ${program}: scripts/install-deps test installs nginx-light and openssl`);
  const server = await matchServer(scope, ['--proxy', '127.0.0.1']);
  const dir = await mkdtemp(path.join(os.tmpdir(), 'softcourt-web-tls-'));
  scope.closing.push(() => rm(dir, { recursive: true, force: true }));
  await promisify(execFile)(openssl, [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', `${dir}/key.pem`, '-out', `${dir}/cert.pem`, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1']);
  const port = await b.freePort();
  const temp = (name) => `${name}_temp_path ${dir}/${name};`;
  await writeFile(`${dir}/nginx.conf`, `daemon off; master_process off; worker_processes 1;
pid ${dir}/nginx.pid; error_log ${dir}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  ${['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map(temp).join(' ')}
  server {
    listen 127.0.0.1:${port} ssl;
    ssl_certificate ${dir}/cert.pem;
    ssl_certificate_key ${dir}/key.pem;
    location / {
      proxy_pass http://${server.address};
      proxy_http_version 1.1;
      proxy_set_header Upgrade $http_upgrade;
      proxy_set_header Connection "upgrade";
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_read_timeout 120s;
    }
  }
}
`);
  const proxy = started(nginx, ['-p', dir, '-c', `${dir}/nginx.conf`, '-e', `${dir}/error.log`]);
  scope.closing.push(stopping(proxy));
  const url = `https://127.0.0.1:${port}/`;
  const tls = await b.launchBrowser(['--ignore-certificate-errors',
                                     '--disable-features=WebRtcHideLocalIpsWithMdns']);
  scope.closing.push(() => tls.close());
  const host = await b.waitFor(async () => {
    if (proxy.status !== null)
      throw new Error(`nginx ended with status ${proxy.status}: ${proxy.err.join('\n')}`);
    return scope.open(`${url}${randomly(7)}#host`, { context: tls });
  }, { timeout: 10000, what: 'nginx to pass the page on' });
  const code = await codeOf(host.page, { url });
  const joiner = await scope.open(`${url}${randomly(8)}#join=${code}`, { context: tls });
  const [a, z] = [await pageEnd(host.page), await pageEnd(joiner.page)];
  same(await joiner.page.evaluate(() => location.protocol), 'https:', 'the joiner\'s page');
  same(z.printed.at(-1), a.printed.at(-1), 'the joiner\'s last line, as the host\'s');
  same(scoreLinesOf(z.printed), scoreLinesOf(a.printed), 'the joiner\'s score lines, as the host\'s');
  const paths = [a, z].map((s) => s.printed.filter((l) => /^path: /.test(l)));
  same(paths[1], paths[0], 'the joiner\'s path, as the host\'s');
  expect(/^path: (lan|direct|punched|turn|relayed)$/.test(paths[0][0]), `the path: ${paths[0]}`);
  expectQuiet(host.log);
  expectQuiet(joiner.log);
});

friendTest('on a phone, in a match against a friend: the page says who is who, and its buttons play its own box', async (scope) => {
  const server = await matchServer(scope);
  const { page, log } = await scope.open(`${server.url}#host`, { viewport: phone });
  // The friend's page, its keys pressed at random.
  await scope.open(`${server.url}?keys=random:7#join=${await codeOf(page, server)}`);
  await b.waitForState(page, ['running'], playLimit);
  await page.bringToFront(); // the phone's page is the one shown, and touched
  await b.waitFor(async () => await page.$eval('#friend-status', (e) => e.textContent) ===
                  'You are box 2 (near); the opponent through the match server is box 1 (far).',
                  { timeout: playLimit, what: 'the page to say who is who' });
  const keys = await keyLineOf(page);
  expect(keys.text.includes('You play your own box with the buttons'), `the key line: ${keys.text}`);
  const was = await settledTop(page, 2);
  expect(was.count > pic.wholeTop, `box 2 at rest: ${where(was)}`);
  await holdFingersUntil(page, [await finger(page, 1, 2)],
                         async () => keypadKey('Numpad3').moved(was, await topNow(page, 2)),
                         `box 2 to crawl up and right from ${where(was)}`);
  const rest = await settledTop(page, 2);
  await holdFingersUntil(page, [await finger(page, 1, 0)],
                         async () => keypadKey('Numpad1').moved(rest, await topNow(page, 2)),
                         `box 2 to crawl down and left from ${where(rest)}`);
  expectQuiet(log);
});

// The share of the canvas that shows the court at half brightness.
async function dimmedShare(page) {
  const r = await reference();
  const pixels = await backBuffer(page);
  return pixels.filter((p, i) => p === dimmed(r.court[i]) && p !== r.court[i]).length / pixels.length;
}

const friendStatus = (page) => page.$eval('#friend-status', (e) => e.textContent);

friendTest('against the desktop: P and the focus lost do not pause it; 3 s of silence dim the picture and say so, until the friend speaks again; 10 s end the match with its line', async (scope) => {
  const server = await matchServer(scope);
  const { page, log } = await scope.open(`${server.url}#host`);
  const program = await desktop(scope, ['--join', await codeOf(page, server), '--server',
                                        server.address, '--keys', 'random:8', '--ticks', '100000']);
  await b.waitForState(page, ['running'], playLimit);
  const playingLine = 'You are box 2 (near); the opponent through the match server is box 1 (far).';
  const waitingLine = 'Waiting for the opponent through the match server.';
  await b.waitFor(async () => await friendStatus(page) === playingLine,
                  { timeout: playLimit, what: 'the page to say who is who' });
  // A match two machines play runs at one pace on both.
  await b.pressKey(page, 'KeyP');
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await framesPainted(page, 30);
  same((await b.pageState(page)).paused, false, 'paused, after P and the focus lost');
  expect(await dimmedShare(page) < 0.01, 'the picture is dimmed while both play');

  program.child.kill('SIGSTOP');
  try {
    await b.waitFor(async () => await friendStatus(page) === waitingLine && await dimmedShare(page) > 0.7,
                    { timeout: playLimit, what: 'the page to dim and say it waits' });
  } finally {
    program.child.kill('SIGCONT');
  }
  await b.waitFor(async () => await friendStatus(page) === playingLine && await dimmedShare(page) < 0.01,
                  { timeout: playLimit, what: 'the page to play on, bright, once the friend speaks' });

  program.child.kill('SIGSTOP');
  scope.closing.push(async () => program.child.kill('SIGCONT'));
  const s = await b.waitForState(page, ['failed', 'ended'], matchLimit);
  same([s.state, s.failure], ['failed', 'Connection to the opponent through the match server lost'],
       'the page after 10 s of silence');
  expectQuiet(log, ['Connection to the opponent through the match server lost']);
});

// A code no room has is the server's refusal; one that is no code at all
// is the page's own; each one line, and the page fails with it, whether it
// joins or watches.
const refusals = [
  { hash: 'join=ZZZZZZ', says: 'softcourt: the match server refused: no host waits under that code' },
  { hash: 'join=K7Q', says: 'softcourt: K7Q is not a room\'s code' },
  { hash: 'watch=ZZZZZZ', says: 'softcourt: the match server refused: no host waits under that code' },
  { hash: 'watch=any', says: 'softcourt: any is not a room\'s code' },
];
for (const r of refusals) {
  friendTest(`#${r.hash}: "${r.says}" on the page, and no match`, async (scope) => {
    const server = await matchServer(scope);
    const { page, log } = await scope.open(`${server.url}#${r.hash}`);
    const s = await b.waitForState(page, ['failed', 'ended', 'running'], matchLimit);
    same([s.state, s.failure], ['failed', r.says], 'the page\'s state and message');
    same(s.errors, [r.says], 'standard error');
    expectQuiet(log, [r.says]);
  });
}

// A server of the case's own on loopback that serves the page's files, as
// the match server does, but takes the connection of the page's WebSocket
// (/ws) and never says a word on it: the page's WebSocket never opens.
const contentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                       '.png': 'image/png' };
async function silentServer(scope) {
  const site = path.resolve(options.folder);
  const server = http.createServer(async (request, response) => {
    const name = path.join(site, path.normalize(new URL(request.url, 'http://x').pathname));
    const file = name === site + path.sep ? path.join(site, 'index.html') : name;
    try {
      const bytes = await readFile(file);
      response.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)] ||
                                                'application/octet-stream' });
      response.end(bytes);
    } catch {
      response.writeHead(404).end();
    }
  });
  const held = [];
  server.on('upgrade', (request, socket) => {
    const kept = { path: request.url, closed: false };
    held.push(kept);
    // The page's end of it closed (the server's own stays half open).
    for (const event of ['end', 'close'])
      socket.on(event, () => { kept.closed = true; });
    socket.on('error', () => {});
    scope.closing.push(async () => socket.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  scope.closing.push(() => new Promise((resolve) => server.close(resolve)));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, address: `127.0.0.1:${port}`, held };
}

// However the page asks the match server, a server that never completes
// its WebSocket's handshake is given up after 5 s with the desktop's line
// for a server that does not answer, and the socket is closed.
const silentAsks = [
  { name: 'Play a friend', hash: '', button: true },
  { name: '#host', hash: '#host' },
  { name: '#join=CODE', hash: '#join=K7QX2M' },
  { name: '#watch=CODE', hash: '#watch=K7QX2M' },
];
for (const c of silentAsks) {
  friendTest(`${c.name}, to a server that takes the WebSocket's connection and never answers: its one line after 5 s`, async (scope) => {
    const server = await silentServer(scope);
    const { page, log } = await scope.open(server.url + c.hash);
    if (c.button) {
      await b.waitForState(page, ['ready'], loadLimit);
      await page.click('#friend-button');
    }
    await b.waitFor(() => server.held.length > 0, { timeout: loadLimit, what: 'the page to open its WebSocket' });
    const asked = Date.now();
    same(await friendStatus(page), 'Reaching the match server…', 'the line under the court meanwhile');
    const s = await b.waitForState(page, ['failed', 'ended', 'running'], playLimit);
    const waited = Date.now() - asked;
    const silent = `softcourt: the match server ${server.address} did not answer`;
    same([s.state, s.failure, s.errors], ['failed', silent, [silent]], 'the page once the server was silent');
    expect(waited > 4000 && waited < 8000, `the page gave the server up after ${waited} ms, not 5 s`);
    same(server.held.map((h) => h.path), ['/ws'], 'the connections the page opened');
    await b.waitFor(() => server.held[0].closed, { timeout: playLimit, what: 'the page to close its socket' });
    const overlay = await page.$eval('#overlay', (e) => ({ hidden: e.hidden, text: e.innerText }));
    expect(!overlay.hidden && overlay.text.includes(silent), `the overlay shows ${JSON.stringify(overlay)}`);
    // The page's console, quiet but for the line and the browser's own word
    // on a socket closed before it opened.
    same(b.consoleOf(log, 'error'), [silent], 'console errors');
    same(b.consoleOf(log, 'warn', 'warning').filter((text) => !/AudioContext/.test(text)),
         [`WebSocket connection to 'ws://${server.address}/ws' failed: WebSocket is closed before the connection is established.`],
         'console warnings');
    same([log.errors, log.failedRequests], [[], []], 'page errors and failed requests');
  });
}

// --- a spectator's page (#watch=CODE) -------------------------------------------------

// softcourt_match's first line, its room's code.
async function codeSaid(program) {
  const said = await b.waitFor(() => program.out.find((l) => l.startsWith('code ')) ||
                                     (program.status !== null && 'ended'),
                               { timeout: playLimit, what: 'softcourt_match to say its code' });
  expect(/^code [2-9A-HJKMNP-Z]{6}$/.test(said), `softcourt_match's first line ${said}`);
  return said.slice(5);
}

// Two softcourt_match playing a match through the server, random players
// of fixed seeds; the host's code.
async function desktopPair(scope, server, ticks) {
  const words = ['--server', server.address, '--ticks', String(ticks), '--keys'];
  const host = await desktop(scope, ['--host', ...words, 'random:11']);
  const code = await codeSaid(host);
  const joiner = await desktop(scope, ['--join', code, ...words, 'random:12']);
  return { host, joiner, code };
}

const watchingLine = (code) => `Watching ${code}.`;

// The match of two softcourt_match, 30 s of it, watched by a page that
// comes once a point has been played: it plays the backlog, follows the
// rest, and ends with the players' score lines and their last line; the
// keys pressed meanwhile change nothing of it.
friendTest('a page watches (#watch=CODE) a match of two softcourt_match it comes to late: their score lines and their last line', async (scope) => {
  const server = await matchServer(scope);
  const { host, joiner, code } = await desktopPair(scope, server, 2000);
  await b.waitFor(() => scoreLinesOf(host.out).length > 0 || host.status !== null,
                  { timeout: matchLimit, what: 'the players to play a point' });
  const { page, log } = await scope.open(`${server.url}#watch=${code}`);
  await b.waitFor(async () => await friendStatus(page) === watchingLine(code),
                  { timeout: loadLimit, what: 'the page to say it watches' });
  same(host.status, null, 'the host\'s status as the page began to watch (the match was over)');
  for (const key of ['KeyU', 'KeyI', 'KeyX', 'KeyC', 'Numpad2', 'Numpad3', 'KeyP'])
    await b.pressKey(page, key);
  const s = await pageEnd(page);
  for (const r of [await ended(host, 'the host'), await ended(joiner, 'the joiner')])
    same([r.status, r.err], [0, []], 'a player\'s status and standard error');
  same(host.out.at(-1).endsWith(' at tick 2000'), true, 'the match ends at its tick');
  same(joiner.out.at(-1), host.out.at(-1), 'the joiner\'s last line, as the host\'s');
  same(s.printed.at(-1), host.out.at(-1), 'the page\'s last line, as the players\'');
  expect(scoreLinesOf(host.out).length > 1, 'the players played one point');
  same(scoreLinesOf(s.printed), scoreLinesOf(host.out), 'the page\'s score lines, as the players\'');
  same(await page.$eval('#scores', (e) => e.textContent.trim().split('\n').at(-1)),
       scoreLinesOf(host.out).at(-1), 'the last score line under the court');
  expectQuiet(log);
});

// Two pages play, a third watches from before the match begins.
friendTest('a page watches a match of two pages from its start: their score lines and their last line', async (scope) => {
  const server = await matchServer(scope);
  const host = await scope.open(`${server.url}${randomly(1)}#host`);
  const code = await codeOf(host.page, server);
  const watcher = await scope.open(`${server.url}#watch=${code}`);
  const joiner = await scope.open(`${server.url}${randomly(2)}#join=${code}`);
  const [a, z, w] = [await pageEnd(host.page), await pageEnd(joiner.page),
                     await pageEnd(watcher.page)];
  same(z.printed.at(-1), a.printed.at(-1), 'the joiner\'s last line, as the host\'s');
  same(w.printed.at(-1), a.printed.at(-1), 'the spectator\'s last line, as the host\'s');
  expect(scoreLinesOf(a.printed).length > 0, 'no point was played');
  same(scoreLinesOf(w.printed), scoreLinesOf(a.printed), 'the spectator\'s score lines, as the host\'s');
  same(w.printed.filter((l) => l.startsWith('code ')), [], 'a code printed by the spectator');
  for (const p of [host, joiner, watcher])
    expectQuiet(p.log);
});

// Escape stops watching, and the page says so: the match itself goes on.
friendTest('Escape on a page watching a match stops watching: the page says so, and draws no more', async (scope) => {
  const server = await matchServer(scope);
  const { host, joiner, code } = await desktopPair(scope, server, 100000);
  const { page, log } = await scope.open(`${server.url}#watch=${code}`);
  await b.waitFor(async () => await friendStatus(page) === watchingLine(code),
                  { timeout: loadLimit, what: 'the page to say it watches' });
  await framesPainted(page, 10);
  await b.pressKey(page, 'Escape');
  const s = await b.waitForState(page, ['ended', 'failed'], playLimit);
  same([s.state, s.failure, s.errors], ['ended', '', []], 'the page after Escape');
  same(s.printed.filter((l) => stateLine.test(l)), [], 'a state line from a match not watched to its end');
  const overlay = await page.$eval('#overlay', (e) => ({
    hidden: e.hidden, text: e.firstChild.textContent, detail: e.querySelector('small')?.textContent,
  }));
  same(overlay, { hidden: false, text: 'You stopped watching', detail: 'Reload the page to watch again.' },
       'the overlay');
  same(await friendStatus(page), `You stopped watching ${code}.`, 'the line under the court');
  const after = (await b.paints(page)).count;
  await b.animationFrames(page, 20);
  same((await b.paints(page)).count, after, 'frames painted twenty animation frames after Escape');
  same([host.status, joiner.status], [null, null], 'the players\' status once the page stopped watching');
  expectQuiet(log);
});

// The players stopped: the stream stands still, and the page gives up
// after 10 s in one line.
friendTest('a page watching a match whose players stopped says in one line that the stream stalled', async (scope) => {
  const server = await matchServer(scope);
  const { host, joiner, code } = await desktopPair(scope, server, 100000);
  const { page, log } = await scope.open(`${server.url}#watch=${code}`);
  await b.waitFor(async () => await friendStatus(page) === watchingLine(code),
                  { timeout: loadLimit, what: 'the page to say it watches' });
  await printed(page, scoreLine, 'the page to show a point', matchLimit);
  for (const r of [host, joiner]) {
    r.child.kill('SIGSTOP');
    scope.closing.push(async () => r.child.kill('SIGCONT'));
  }
  const stalled = 'softcourt: the match\'s stream stalled: nothing new for 10 s';
  const s = await b.waitForState(page, ['failed', 'ended'], matchLimit);
  same([s.state, s.failure, s.errors], ['failed', stalled, [stalled]], 'the page once the stream stalled');
  expectQuiet(log, [stalled]);
});

// A server that never answers the page's request once its socket is open
// (the page's messages lost on their way): one line after 5 s, the same
// whether the page hosts, joins or watches.
for (const hash of ['host', 'join=K7QX2M', 'watch=K7QX2M']) {
  friendTest(`a page whose server never answers its #${hash} says so in one line`, async (scope) => {
    const server = await matchServer(scope);
    const page = await browser.newPage();
    scope.closing.push(() => page.close());
    await page.evaluateOnNewDocument(() => {
      WebSocket.prototype.send = function () {};
    });
    await page.goto(`${server.url}#${hash}`, { waitUntil: 'load' });
    const silent = `softcourt: the match server ${server.address} did not answer`;
    const s = await b.waitForState(page, ['failed', 'ended'], matchLimit);
    same([s.state, s.failure, s.errors], ['failed', silent, [silent]], 'the page once the server was silent');
  });
}

// --- running them -------------------------------------------------------------------

// Two pages of one match are tabs of one browser, and one of them is always
// hidden: the browser is asked not to slow a hidden tab's timers, by which
// such a page plays.
const server = await b.startServer(options.folder);
const browser = await b.launchBrowser(options.friend ? [
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows'] : []);
try {
  for (const c of cases.filter((c) => c.friend === options.friend && c.name.includes(options.only)))
    await runCase(c);
  if (options.measure > 0) {
    printSizes(await downloadSizes(options.folder));
    printLoads(await measureLoads(b, browser, server.url, options.measure), options.measure);
  }
} finally {
  for (const scaled of scaledBrowsers.values())
    await (await scaled).close();
  await browser.close();
  await server.close();
  if (matchFolder)
    await rm(matchFolder, { recursive: true, force: true });
}

const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed || results.length === 0 ? 1 : 0);
