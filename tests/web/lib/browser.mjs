// browser.mjs -- building blocks for testing the web version in the system's Chromium: a local server, a page, its canvas, its keys.
//
// Everything here waits for conditions with a time limit, never for a fixed
// time, and fails with a message that says what was awaited.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync } from 'node:fs';
import path from 'node:path';

// What a test that cannot run here exits with: CTest counts it as skipped.
export const skipStatus = 77;

// puppeteer-core drives the system's Chromium; it is installed beside these
// tests from their package-lock.json.
const puppeteer = await import('puppeteer-core').then((module) => module.default, () => {
  console.error('skipped: puppeteer-core is not installed: run `npm ci --prefix tests/web`');
  process.exit(skipStatus);
});

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.error(`skipped: no Chromium at ${chromiumPath} (Debian's package chromium; ` +
                'scripts/install-deps test installs it)');
  process.exit(skipStatus);
}

// A TCP port nothing listens on now, on the loopback interface.
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Polls check() every interval ms until it returns a value other than
// undefined, null or false, and returns that value; throws after timeout ms
// with what was awaited, and the last error check() threw, if any.
export async function waitFor(check, { timeout = 10000, interval = 20, what = 'a condition' } = {}) {
  const start = Date.now();
  let lastError = null;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== null && value !== false)
        return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() - start > timeout) {
      const cause = lastError ? ` (last error: ${lastError.message || lastError})` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${cause}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Serves folder on 127.0.0.1 with `python3 -m http.server`, as the serve
// command does; resolves once it answers.  close() ends it.
export async function startServer(folder) {
  if (!existsSync(path.join(folder, 'index.html')))
    throw new Error(`${folder} holds no index.html: build it first (scripts/build-web)`);
  const port = await freePort();
  const child = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1',
                                  '--directory', folder],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const url = `http://127.0.0.1:${port}/`;
  let exited = null;
  child.on('exit', (code) => { exited = code; });
  await waitFor(async () => {
    if (exited !== null)
      throw new Error(`the server ended with status ${exited}: ${log}`);
    try {
      const response = await fetch(url + 'index.html');
      return response.ok;
    } catch {
      return false;
    }
  }, { timeout: 10000, what: `the server on port ${port}` });
  return {
    url,
    port,
    requests: () => log.split('\n').filter((line) => /"GET /.test(line)),
    close: () => new Promise((resolve) => {
      if (exited !== null)
        return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}

// Headless Chromium from Debian's package, on a fresh profile, with the
// flags a closed network needs.  deviceScale starts it with that many device
// pixels a CSS pixel, as a screen's own (a page emulated at a ratio that is
// not whole lays itself out in CSS pixels, as no real screen does); its
// pages then keep it with a viewport of deviceScaleFactor 0.
export async function launchBrowser(extraArgs = [], { deviceScale = 0 } = {}) {
  if (deviceScale)
    extraArgs = [...extraArgs, `--force-device-scale-factor=${deviceScale}`];
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage', '--mute-audio',
      ...extraArgs,
    ],
    defaultViewport: { width: 1000, height: 800, deviceScaleFactor: deviceScale ? 0 : 1 },
  });
}

// Installed in the page before any of its scripts: notes, in page time
// (performance.now(), 0 at navigation start), when the canvas is first
// painted and when the page's state first became each of its states, and
// counts the paints.  And it listens to the sound: SDL hands the browser
// each block the game's audio callback has mixed as a buffer to play; the
// blocks are counted, with those that are not silent and the loudest
// sample (1 is full scale).
function instrumentPage() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  window.__paints = { first: null, count: 0, states: {} };
  window.__sound = { blocks: 0, loudBlocks: 0, peak: 0 };
  const play = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    if (this.buffer) {
      const samples = this.buffer.getChannelData(0);
      let peak = 0;
      for (let i = 0; i < samples.length; i++)
        peak = Math.max(peak, Math.abs(samples[i]));
      window.__sound.blocks++;
      if (peak > 0)
        window.__sound.loudBlocks++;
      window.__sound.peak = Math.max(window.__sound.peak, peak);
    }
    return play.apply(this, args);
  };
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (this.canvas && this.canvas.id === 'canvas') {
      if (window.__paints.first === null)
        window.__paints.first = performance.now();
      window.__paints.count++;
    }
    return put.apply(this, args);
  };
  document.addEventListener('softcourt-state', (event) => {
    if (!(event.detail in window.__paints.states))
      window.__paints.states[event.detail] = performance.now();
  });
}

// Opens url in a new tab of browser (or of a browser context) and collects
// what the test checks afterwards: console messages by type, uncaught page
// errors, failed requests.  cache: false loads everything afresh.
export async function openPage(browser, url, { viewport, cache = true } = {}) {
  const page = await browser.newPage();
  if (viewport)
    await page.setViewport(viewport);
  if (!cache)
    await page.setCacheEnabled(false);
  const log = { console: [], errors: [], failedRequests: [] };
  page.on('console', (message) => log.console.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => log.errors.push(String(error.message || error)));
  page.on('requestfailed', (request) =>
    log.failedRequests.push(`${request.url()}: ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400)
      log.failedRequests.push(`${response.url()}: HTTP ${response.status()}`);
  });
  await page.evaluateOnNewDocument(instrumentPage);
  await page.goto(url, { waitUntil: 'load' });
  return { page, log };
}

// The page's own record (window.softcourtPage): state, failure, printed
// lines, standard error, the sound's state, the table's in storage, and
// whether the game is paused.
export function pageState(page) {
  return page.evaluate(() => {
    const p = window.softcourtPage;
    return p && {
      state: p.state, failure: p.failure, printed: p.printed.slice(), errors: p.errors.slice(),
      audio: p.audioState(), table: p.table, paused: p.paused,
    };
  });
}

// What has been heard so far (see instrumentPage).
export function sound(page) {
  return page.evaluate(() => ({ ...window.__sound }));
}

// Resolves after the page has drawn count more animation frames of its own.
export function animationFrames(page, count) {
  return page.evaluate((n) => new Promise((resolve) => {
    let seen = 0;
    const step = () => (++seen >= n ? resolve() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  }), count);
}

// Waits until the page's state is one of states; returns the record.
export function waitForState(page, states, timeout = 10000) {
  const wanted = [].concat(states);
  return waitFor(async () => {
    const s = await pageState(page);
    return s && wanted.includes(s.state) ? s : null;
  }, { timeout, what: `the page to be ${wanted.join(' or ')}` });
}

// The canvas's pixels as they are now: { width, height, rgb } with three
// bytes a pixel, rows top to bottom; with png, also png: the same pixels as
// a PNG file's bytes.
export async function canvasRGB(page, { selector = '#canvas', png = false } = {}) {
  const { width, height, base64, pngURL } = await page.evaluate((sel, withPNG) => {
    // Read through a copy, so that the page's own canvas is left as it is.
    const canvas = document.querySelector(sel);
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d', { willReadFrequently: true });
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
      rgb[j] = data[i];
      rgb[j + 1] = data[i + 1];
      rgb[j + 2] = data[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000)
      text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text),
             pngURL: withPNG ? copy.toDataURL('image/png') : null };
  }, selector, png);
  const image = { width, height, rgb: new Uint8Array(Buffer.from(base64, 'base64')) };
  if (pngURL)
    image.png = Buffer.from(pngURL.slice(pngURL.indexOf(',') + 1), 'base64');
  return image;
}

// When the canvas was first painted and how often since, and when the page
// first reached each state, in page time.
export function paints(page) {
  return page.evaluate(() => ({ ...window.__paints }));
}

// The keys the game knows, by their DOM code: the key, and the legacy key
// code that emscripten's SDL reads.  The keypad's digits are as a keyboard
// sends them with Num Lock on; with it off the same keys send End, Down and
// Page Down (numLock: false), and the page counts them as digits all the same.
const keys = {
  KeyX: ['x', 88], KeyC: ['c', 67], KeyV: ['v', 86], KeyU: ['u', 85], KeyI: ['i', 73],
  KeyD: ['d', 68], Escape: ['Escape', 27], Space: [' ', 32], Enter: ['Enter', 13],
  KeyP: ['p', 80],
  Numpad1: ['1', 97], Numpad2: ['2', 98], Numpad3: ['3', 99],
};
const keypadWithoutNumLock = {
  Numpad1: ['End', 35], Numpad2: ['ArrowDown', 40], Numpad3: ['PageDown', 34],
};

const sessions = new WeakMap();
async function session(page) {
  if (!sessions.has(page))
    sessions.set(page, await page.createCDPSession());
  return sessions.get(page);
}

async function sendKey(page, type, code, { numLock = true } = {}) {
  const table = !numLock && keypadWithoutNumLock[code] ? keypadWithoutNumLock : keys;
  if (!table[code])
    throw new Error(`no key ${code} in the test's key table`);
  const [key, keyCode] = table[code];
  const printable = key.length === 1;
  await (await session(page)).send('Input.dispatchKeyEvent', {
    type: type === 'down' ? (printable ? 'keyDown' : 'rawKeyDown') : 'keyUp',
    key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode,
    location: code.startsWith('Numpad') ? 3 : 0,
    ...(type === 'down' && printable ? { text: key, unmodifiedText: key } : {}),
  });
}

// Fingers on the page's touch screen, through Chromium's touch emulation (the
// page opened with hasTouch): type 'touchStart' with the fingers that come
// down and those already down, 'touchMove' with fingers where they are now,
// 'touchEnd' with the fingers that leave (with none, all of them).  A finger
// is { x, y, id } in CSS pixels of the viewport.
export async function touch(page, type, fingers) {
  await (await session(page)).send('Input.dispatchTouchEvent', {
    type, touchPoints: fingers.map(({ x, y, id }) => ({ x, y, id })),
  });
}

// The middle of the index-th element that selector finds, in CSS pixels of
// the viewport: where a finger or a click lands on it.
export function middleOf(page, selector, index = 0) {
  return page.evaluate((sel, i) => {
    const r = document.querySelectorAll(sel)[i].getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, selector, index);
}

// Presses or releases one key by its DOM code ('KeyX', 'Numpad1', 'Escape' ...).
export function keyDown(page, code, options) {
  return sendKey(page, 'down', code, options);
}

export function keyUp(page, code, options) {
  return sendKey(page, 'up', code, options);
}

export async function pressKey(page, code, options) {
  await keyDown(page, code, options);
  await keyUp(page, code, options);
}

// Holds a key down until held() is true (checked while it is down), then
// releases it; returns held()'s value.  The key goes up even when the wait
// fails.
export async function holdKeyUntil(page, code, held, options = {}) {
  const { numLock, ...waitOptions } = options;
  await keyDown(page, code, { numLock });
  try {
    return await waitFor(held, { what: `the effect of holding ${code}`, ...waitOptions });
  } finally {
    await keyUp(page, code, { numLock });
  }
}

// Console messages of the given types ('error', 'warn' ...).
export function consoleOf(log, ...types) {
  return log.console.filter((m) => types.includes(m.type)).map((m) => m.text);
}
