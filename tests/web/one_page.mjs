// one_page.mjs -- one page of a match against a friend, or watching one, in a headless Chromium of its own, for the tests that run each browser on a machine of their own (a network namespace).
//
//   node tests/web/one_page.mjs URL [--limit MS] [--insecure]
//
// Opens URL (the match server's page, with #host or #join=CODE and the
// tests' ?ticks and ?keys, or with #watch=CODE) and prints on standard
// output every line the page prints, as it prints it, `opened: playing
// after N ms` once the match plays (or is followed) and `opened: path known
// after N ms` after its path line (from the page's navigation, within 50
// ms); it ends with the page: status 0 when its match ended cleanly, 1
// with one line saying why when it failed or did not end within --limit ms
// (90000), 77 when Chromium or the driver is missing.  Chromium shows its own addresses to WebRTC as they are (no
// mDNS names), as a test on a network of its own wants them; --insecure
// takes a certificate of the test's own.
import * as b from './lib/browser.mjs';

const args = process.argv.slice(2);
let url = null;
let limit = 90000;
let insecure = false;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--limit')
    limit = Number(args[++i]);
  else if (args[i] === '--insecure')
    insecure = true;
  else if (!url)
    url = args[i];
  else {
    console.error(`one_page.mjs: what is ${args[i]}?`);
    process.exit(1);
  }
}
if (!url || !Number.isFinite(limit) || limit <= 0) {
  console.error('usage: node tests/web/one_page.mjs URL [--limit MS] [--insecure]');
  process.exit(1);
}

const extra = ['--disable-features=WebRtcHideLocalIpsWithMdns'];
if (insecure)
  extra.push('--ignore-certificate-errors');
let browser = null;
let page = null;
let status = 1;
try {
  browser = await b.launchBrowser(extra);
  // A network that changed under the browser as it began (its namespace's
  // links just made) drops the first load: load it again, once.
  try {
    ({ page } = await b.openPage(browser, url, { cache: false }));
  } catch (error) {
    if (!/ERR_NETWORK_CHANGED/.test(String(error.message || error)))
      throw error;
    console.error('one_page.mjs: the network changed as the page loaded: loading it again');
    ({ page } = await b.openPage(browser, url, { cache: false }));
  }
  // The page's warnings and errors (a signal not taken, say) on standard error.
  page.on('console', (message) => {
    if (message.type() === 'warn' || message.type() === 'error')
      console.error(`console: ${message.text()}`);
  });
  // What the page could not load or run, for a case that times out.
  page.on('requestfailed', (request) =>
    console.error(`one_page.mjs: ${request.url()} failed: ${request.failure()?.errorText}`));
  page.on('pageerror', (error) => console.error(`one_page.mjs: the page threw: ${error.message}`));
  let told = 0;
  let toldErrors = 0;
  let playing = false;
  const end = await b.waitFor(async () => {
    const s = await page.evaluate((from, fromErrors) => {
      const p = window.softcourtPage;
      return p && { state: p.state, failure: p.failure, printed: p.printed.slice(from),
                    errors: p.errors.slice(fromErrors), stage: p.friend && p.friend.stage,
                    now: performance.now() };
    }, told, toldErrors);
    if (!s)
      return null;
    for (const line of s.printed) {
      console.log(line);
      if (/^path: /.test(line))
        console.log(`opened: path known after ${Math.round(s.now)} ms`);
    }
    for (const line of s.errors)
      console.error(line);
    told += s.printed.length;
    toldErrors += s.errors.length;
    if (!playing && (s.stage === 'playing' || s.stage === 'ended')) {
      playing = true;
      console.log(`opened: playing after ${Math.round(s.now)} ms`);
    }
    return s.state === 'ended' || s.state === 'failed' ? s : null;
  }, { timeout: limit, interval: 50, what: 'the page\'s match to end' });
  if (end.state === 'failed')
    console.error(`one_page.mjs: the page failed: ${end.failure}`);
  else
    status = 0;
} catch (error) {
  console.error(`one_page.mjs: ${String(error.message || error).split('\n')[0]}`);
  if (page) {
    const seen = await page.evaluate(() => {
      const p = window.softcourtPage;
      return `the document ${document.readyState}, ` +
             (p ? `the page ${p.state}, its match ${p.friend && p.friend.stage}` : 'no page script');
    }).catch((e) => `nothing to be read (${e.message})`);
    console.error(`one_page.mjs: at the end: ${seen}`);
  }
} finally {
  if (browser)
    await browser.close().catch(() => {});
}
process.exit(status);
