// Browser tests of the web build: Debian's chromium, headless, driven through the DevTools protocol.
//   node frontend/web/tests/browser.mjs BUILD_DIR [OUT_DIR] [--services PATH_TO_QORVEX_SERVICES]
// Serves BUILD_DIR on a free 127.0.0.1 port, plays a first start to the main menu, wins LEVEL0, reloads
// and checks the progress is still there, plays a duel against the computer to its end; with a
// qorvex-services binary, starts it with a WebSocket port and plays an online duel between two pages
// through it, and moves a page off a draining server to the next. Writes screenshots of the main menu,
// a level and the online duel to OUT_DIR and prints the figures. Exit status 0 when every check passed; a missing chromium (or qorvex-services, for the online
// part) prints SKIPPED, which does not count as passed.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';

const positional = [];
let servicesBin = null;
for (let i = 2; i < process.argv.length; i++) {
  if (process.argv[i] === '--services') servicesBin = path.resolve(process.argv[++i]);
  else positional.push(process.argv[i]);
}
const buildDir = path.resolve(positional[0] || 'build-web');
const outDir = path.resolve(positional[1] || path.join(buildDir, 'browser-test'));
fs.mkdirSync(outDir, { recursive: true });

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch { /* next */ }
  }
  return null;
}
const chromium = findChromium();
if (!chromium) {
  console.log('SKIPPED: no chromium on PATH (install the Debian package chromium)');
  process.exit(0);
}
const { default: puppeteer } = await import('puppeteer-core');

// The project's own server, as `scripts/web` serves the page: precompressed copies, types, ETags.
const { createServer } = await import(new URL('../serve.mjs', import.meta.url));
const server = createServer(buildDir);
await new Promise(r => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}

// A draining server's "move": a page signed in on the first of two servers opens the second at once,
// before it has anything to ask, and the drained server, empty then, exits.
async function movedPage(browser, url) {
  const dirs = [0, 1].map(i => fs.mkdtempSync(path.join(os.tmpdir(), `qorvex-web-move-${i}-`)));
  const wsPorts = [await freePort(), await freePort()], metricsPort = await freePort();
  const servers = [];
  let ctx = null;
  try {
    servers.push(await startServices(wsPorts[0], dirs[0]));
    servers.push(await startServices(wsPorts[1], dirs[1], ['--metrics-port', String(metricsPort)]));
    if (!check(servers.every(s => !s.error), 'two servers for the move' + servers.map(s => s.error || '').join(' '))) return;
    const connections = () => new Promise(r => {
      http.get(`http://127.0.0.1:${metricsPort}/metrics`, res => {
        let body = '';
        res.on('data', d => { body += d; });
        res.on('end', () => r(Number((/^qorvex_connections (\S+)$/m.exec(body) || [])[1])));
      }).on('error', () => r(NaN));
    });
    ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport({ width: 540, height: 960 });
    const list = wsPorts.map(p => `ws://127.0.0.1:${p}`).join(',');
    await page.goto(`${url}?server=${encodeURIComponent(list)}`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
    const ada = player(page, 'Mover');
    check(await ada.toMainMenu(), 'a page signed in on the first of two servers');
    check(await connections() === 0, 'the second server has no connection yet');
    servers[0].signal('SIGUSR1');
    let moved = false;
    for (let i = 0; i < 200 && !moved; i++) {
      await sleep(50);
      moved = await connections() === 1;
    }
    check(moved, 'the page went on to the second server');
    check((await ada.log()).some(l => /moves this player to another server/.test(l)),
          'it went on the move itself, before its link was closed');
    const code = await Promise.race([servers[0].exited, sleep(10000).then(() => 'running')]);
    check(code !== 'running', 'the drained server, left empty, exited');
  } finally {
    if (ctx) await ctx.close().catch(() => {});
    for (const s of servers) if (s.stop) await s.stop();
    for (const d of dirs) fs.rmSync(d, { recursive: true, force: true });
  }
}

// --- The online duel: two pages, each in a browser context of its own (its own IndexedDB, so its own
// account), through one qorvex-services with a WebSocket port. ---

async function freePort() {
  const s = net.createServer();
  await new Promise(r => s.listen(0, '127.0.0.1', r));
  const port = s.address().port;
  await new Promise(r => s.close(r));
  return port;
}
const sleep = ms => new Promise(r => setTimeout(r, ms));

// qorvex-services on `dataDir`, TCP on a free port, WebSocket on `wsPort`. stop() ends it; the data
// folder stays for a restart until the test removes it.
async function startServices(wsPort, dataDir, extra = []) {
  const proc = spawn(servicesBin, ['--data-dir', dataDir, '--port', '0', '--ws-port', String(wsPort), '--quiet', ...extra],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', d => { stderr += d; });
  const exited = new Promise(r => proc.on('exit', code => r(code)));
  const lines = readline.createInterface({ input: proc.stdout });
  const listening = new Promise(r => lines.on('line', l => { if (/listening on/.test(l)) r(l); }));
  const first = await Promise.race([listening, exited.then(c => null), sleep(20000).then(() => null)]);
  const stop = async () => {
    proc.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
  };
  if (!first) {
    await stop();
    return { error: `qorvex-services did not start: ${stderr.trim() || 'no banner'}` };
  }
  // The WebSocket port takes connections once the server is up; give it a moment all the same.
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise(r => {
      const c = net.connect(wsPort, '127.0.0.1', () => { c.destroy(); r(true); });
      c.on('error', () => r(false));
    });
    if (ok) return { stop, stderr: () => stderr, signal: (sig) => proc.kill(sig), exited };
    await sleep(50);
  }
  await stop();
  return { error: `qorvex-services did not open the WebSocket port ${wsPort}: ${stderr.trim()}` };
}

function player(page, name) {
  const ask = async (cmd) => JSON.parse(await page.evaluate(c => Module.automation(c), cmd));
  const p = {
    page, name, ask,
    scene: async () => (await ask('scene')).scene,
    present: async (n) => ((await ask('find ' + n)).paths || []).length > 0,
    tap: async (q) => (await ask('tap ' + q)).handled === true,
    run: async () => (await ask('state')).run,
    text: async (q) => (await ask('text ' + q)).text,
    logs: [],
  };
  // Every log line so far (`log` gives those since its last call).
  p.log = async () => {
    p.logs.push(...((await ask('log')).lines || []));
    return p.logs;
  };
  // Consent, title, advert, the sign-in dialog of a new account, the menu's popups. The popups come once
  // the menu's parts have started, so the menu counts as quiet after two looks in a row.
  p.toMainMenu = async () => {
    let quiet = 0;
    for (let i = 0; i < 400; i++) {
      const s = await p.scene();
      if (s === 'MainMenu' && !(await p.present('SignInDialog'))) {
        const reward = await p.present('Claim reward'), rate = !reward && await p.present('RateUS Popup');
        if (reward) await p.tap('**/Claim reward');
        else if (rate) await p.tap('**/RateUS Popup/Card/Buttons/LATER');
        quiet = !reward && !rate && !(await ask('popups')).popups.length ? quiet + 1 : 0;
        if (quiet === 2) return true;
      } else if (await p.present('ConsentDialog')) {
        await p.tap('**/Done');
      } else if (s === 'LandingPage') {
        await ask('key any');
      } else if (await p.present('CloseAd')) {
        await p.tap('**/CloseAd');
      } else if (await p.present('SignInDialog')) {
        await ask('set **/PlayerName ' + name);
        await p.tap('**/SignInOk');
      }
      await ask('frames 6');
    }
    return false;
  };
  return p;
}

// A page on wss://: qorvex-services serving TLS on its WebSocket port with a certificate made for the
// test, which a browser of its own trusts by its key (as an authority would vouch for it); the page
// signs up a player through it.
async function secureSignIn(url) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qorvex-web-wss-'));
  const cert = path.join(dataDir, 'cert.pem'), key = path.join(dataDir, 'key.pem');
  let services = null, browser = null;
  try {
    try {
      execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
                               '-subj', '/CN=localhost', '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], { stdio: 'ignore' });
    } catch (e) {
      console.log('SKIPPED: a page on wss:// needs openssl to make a certificate: ' + e.message);
      return;
    }
    const spki = crypto.createHash('sha256')
      .update(new crypto.X509Certificate(fs.readFileSync(cert)).publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
    const wsPort = await freePort();
    services = await startServices(wsPort, dataDir, ['--tls-cert', cert, '--tls-key', key]);
    if (!check(!services.error, 'qorvex-services with wss' + (services.error ? ': ' + services.error : ''))) return;
    const args = ['--headless=new', `--ignore-certificate-errors-spki-list=${spki}`];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: chromium, args, defaultViewport: { width: 540, height: 960 } });
    const page = await browser.newPage();
    await page.goto(`${url}?server=${encodeURIComponent('wss://127.0.0.1:' + wsPort)}`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
    const tess = player(page, 'Tess');
    check(await tess.toMainMenu(), 'a page on wss:// signed up through it, at the main menu');
    check((await tess.log()).some(l => l.includes(`game service at 127.0.0.1:${wsPort} over TLS`)), 'the page talks TLS');
    check(await page.evaluate(() => FS.analyzePath('/data/network-account.json').exists), 'its account kept in the page');
  } finally {
    if (browser) await browser.close();
    if (services && services.stop) await services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

// --- The page as a phone app: the first visit on an emulated phone network and CPU, the repeat visit
// from the service worker, the manifest, and a reload offline that plays LEVEL0. In a browser context of
// its own, so nothing is cached or stored before. ---
async function phoneApp(browser, url) {
  // The server's answers, as a browser asking for brotli, for gzip only, for nothing, and again with the ETag.
  const get = (file, headers) => new Promise((resolve, reject) =>
    http.get(url + file, { headers }, res => { res.resume(); res.on('end', () => resolve(res)); }).on('error', reject));
  const wasm = await get('qorvex.wasm', { 'Accept-Encoding': 'gzip, deflate, br' });
  const gzip = await get('qorvex.js', { 'Accept-Encoding': 'gzip' });
  const plain = await get('fonts/DejaVuSans.ttf', {});
  const again = await get('qorvex.wasm', { 'Accept-Encoding': 'br', 'If-None-Match': wasm.headers.etag });
  const manifest = await get('manifest.webmanifest', { 'Accept-Encoding': 'br' });
  check(wasm.headers['content-type'] === 'application/wasm' && wasm.headers['content-encoding'] === 'br' &&
        /no-cache/.test(wasm.headers['cache-control']) && wasm.headers.vary === 'Accept-Encoding' &&
        gzip.headers['content-encoding'] === 'gzip' && /^text\/javascript/.test(gzip.headers['content-type']) &&
        plain.headers['content-encoding'] === undefined && plain.headers['content-type'] === 'font/ttf' &&
        again.statusCode === 304 && manifest.headers['content-type'] === 'application/manifest+json',
        'the server: brotli or gzip as asked, the right types, no-cache with an ETag answered by 304');

  const ctx = await browser.createBrowserContext();
  try {
    const page = await ctx.newPage();
    await page.setViewport({ width: 390, height: 844 });
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    let wire = 0;
    const encodings = {};
    cdp.on('Network.loadingFinished', e => { wire += e.encodedDataLength; });
    cdp.on('Network.responseReceived', e => {
      const u = new URL(e.response.url);
      encodings[u.pathname.slice(1) || 'index.html'] = e.response.headers['content-encoding'] || e.response.headers['Content-Encoding'] || '';
    });
    // 10 Mbit/s down, 40 ms round trips, a CPU four times slower: a mid-range phone on a fair network.
    const phone = { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 5e6 / 8 };
    await cdp.send('Network.emulateNetworkConditions', phone);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    const visit = async (how) => {
      wire = 0;
      await how();
      await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 60000 });
      return { ms: await page.evaluate(() => Module.timing.firstFrame), bytes: wire };
    };
    const first = await visit(() => page.goto(url, { waitUntil: 'load' }));
    figures.phoneFirstVisit = first;
    // Times are figures, not checks: this machine's load moves them (the goals: 1500 ms, then 300 ms).
    console.log(`figure: first visit on the emulated phone: first frame at ${first.ms.toFixed(0)} ms, ${first.bytes} bytes on the wire`);
    check(first.bytes < 1200000, `the first visit downloads under 1.2 MB (${first.bytes} bytes)`);
    check(encodings['qorvex.wasm'] === 'br' && encodings['qorvex.data'] === 'br' && encodings['qorvex.js'] === 'br',
          'the module, its data and its script came brotli-compressed');
    check(await page.evaluate(() => WebAssembly.instantiateStreaming !== undefined && performance.getEntriesByName(
      new URL('qorvex.wasm', location.href).href).length === 1), 'the module downloaded once (the preload taken up)');
    const scope = await page.evaluate(() => Module.workerReady.then(r => r.scope));
    check(scope === url, `the service worker registered for the page (${scope})`);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30000 });

    // Repeat visits, everything from the worker's cache. The first of them also has the browser keep the
    // module's compiled code, which the later ones start from.
    const repeats = [];
    for (let i = 0; i < 2; i++) repeats.push(await visit(() => page.reload({ waitUntil: 'load' })));
    figures.phoneRepeatVisits = repeats;
    check(repeats.every(r => r.bytes === 0), 'repeat visits: nothing on the wire');
    console.log(`figure: repeat visits on the emulated phone: first frame at ${repeats.map(r => r.ms.toFixed(0)).join(' ms, then ')} ms`);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });

    // The manifest: what a phone reads to install the page.
    const m = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      const href = new URL(link.getAttribute('href'), location.href).href;
      const man = await (await fetch(href)).json();
      const icons = [];
      for (const i of man.icons) {
        const r = await fetch(new URL(i.src, href));
        const bmp = await createImageBitmap(await r.blob());
        icons.push({ sizes: i.sizes, purpose: i.purpose || 'any', ok: r.ok, type: r.headers.get('content-type'), w: bmp.width, h: bmp.height });
      }
      const start = new URL(man.start_url, href).href, scope = new URL(man.scope || './', href).href;
      return { man, icons, start, scope, inScope: start.startsWith(scope), here: location.href };
    });
    check(m.man.name === 'Qorvex' && m.man.display === 'standalone' && m.man.orientation === 'portrait' && /^#[0-9A-F]{6}$/i.test(m.man.theme_color),
          'the manifest names the game, standalone, portrait, with a theme colour');
    const icon = (size, purpose) => m.icons.some(i => i.sizes === `${size}x${size}` && i.purpose === purpose && i.ok &&
                                                      i.type === 'image/png' && i.w === size && i.h === size);
    check(icon(192, 'any') && icon(512, 'any') && icon(512, 'maskable'), 'its icons load at 192 and 512 px, and a maskable one');
    check(m.inScope && m.start === url, `its start URL is in its scope (${m.start} in ${m.scope})`);

    // Offline: the page comes from the worker's cache and the game plays LEVEL0 on its embedded service.
    await cdp.send('Network.emulateNetworkConditions', { ...phone, offline: true });
    const offline = await visit(() => page.reload({ waitUntil: 'load' }));
    figures.offlineReloadMs = offline.ms;
    check(offline.bytes === 0, `offline: the page reloaded from the service worker (first frame at ${offline.ms.toFixed(0)} ms)`);
    const p = player(page, 'Offline');
    check(await p.toMainMenu(), 'offline: through the first start to the main menu');
    check((await p.ask('play LEVEL0')).ok === true, 'offline: LEVEL0 opened');
    for (let i = 0; i < 60 && (await p.run())?.levelStarted !== true; i++) {
      if (await p.present('TutorialPopup')) await p.tap('**/TutorialPopup/Card/Buttons/SKIP');
      if (await p.present('Start')) await p.tap('**/PreLevel/Card/Start');
      await p.ask('frames 10');
    }
    await p.ask('type ' + (await p.ask('secret')).secretNumber);
    for (let i = 0; i < 10 && !(await p.tap('**/Check')); i++) await p.ask('frames 5');
    let won = false;
    for (let i = 0; i < 100 && !won; i++) {
      won = await p.present('SuccessPanel');
      if (!won) await p.ask('frames 10');
    }
    check(won, 'offline: LEVEL0 played and won');
    await page.evaluate(() => Module.paintNow());
    await page.screenshot({ path: path.join(outDir, 'offline-level0.png') });

    // A new build on the server (its worker under another build name): the page offers a reload, and
    // after it the new build's cache is the only one.
    await cdp.send('Network.emulateNetworkConditions', { ...phone, latency: 0, offline: false });
    const sw = path.join(buildDir, 'sw.js'), kept = fs.readFileSync(sw, 'utf8');
    const oldBuild = /var BUILD = '([0-9a-f]+)'/.exec(kept)[1], newBuild = oldBuild.split('').reverse().join('');
    const copies = ['.br', '.gz'].filter(e => fs.existsSync(sw + e)).map(e => [sw + e, fs.readFileSync(sw + e)]);
    try {
      for (const [f] of copies) fs.rmSync(f);
      fs.writeFileSync(sw, kept.replace(oldBuild, newBuild));
      await page.evaluate(() => navigator.serviceWorker.getRegistration().then(r => r.update()));
      check(await page.waitForFunction(() => getComputedStyle(document.getElementById('update')).display !== 'none', { timeout: 30000 })
        .then(() => true, () => false), 'a new build: the page offers a reload');
      await page.screenshot({ path: path.join(outDir, 'new-build.png') });
      const reloaded = page.waitForNavigation({ waitUntil: 'load' });
      await page.click('#update button');
      await reloaded;
      await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
      const cachesNow = await page.evaluate(() => caches.keys());
      check(cachesNow.length === 1 && cachesNow[0] === 'qorvex-' + newBuild,
            `after the reload only the new build's cache is left (${cachesNow.join(', ')})`);
    } finally {
      fs.writeFileSync(sw, kept);
      for (const [f, b] of copies) fs.writeFileSync(f, b);
    }
  } finally {
    await ctx.close();
  }
}

async function onlineDuel(browser, url) {
  if (!servicesBin || !fs.existsSync(servicesBin)) {
    console.log(`SKIPPED: the online duel between two pages needs qorvex-services (--services PATH${servicesBin ? ': ' + servicesBin + ' is missing' : ''})`);
    return;
  }
  const wsPort = await freePort();
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qorvex-web-services-'));
  let services = await startServices(wsPort, dataDir);
  if (!check(!services.error, 'qorvex-services with a WebSocket port' + (services.error ? ': ' + services.error : ''))) {
    fs.rmSync(dataDir, { recursive: true, force: true });
    return;
  }
  const contexts = [];
  try {
    const server = `ws://127.0.0.1:${wsPort}`;
    // Ada's page names two servers, the first of them not there: each new connection tries them in turn.
    const nowhere = `ws://127.0.0.1:${await freePort()}`;
    const errors = [];
    const open = async (name, server) => {
      const ctx = await browser.createBrowserContext();
      contexts.push(ctx);
      const page = await ctx.newPage();
      page.on('pageerror', e => errors.push(`${name}: ${e.message}`));
      page.on('console', m => { if (process.env.QORVEX_WEB_LOG) console.log(`${name}:`, m.text()); });
      await page.setViewport({ width: 540, height: 960 });
      await page.goto(`${url}?server=${encodeURIComponent(server)}`, { waitUntil: 'load' });
      await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
      (figures.onlineLoadMs ||= []).push(await page.evaluate(() => Module.timing.firstFrame));
      await page.evaluate(() => Module.automation('today 2026-12-22'));
      return player(page, name);
    };
    const ada = await open('Ada', `${nowhere},${server}`), bob = await open('Bob', server);
    const logged = (await bob.log()).some(l => l.includes(`game service at 127.0.0.1:${wsPort}`));
    check(logged, 'a page with ?server=ws://… plays through that server');

    check(await ada.toMainMenu(), 'Ada (page 1) signed in on the server, at the main menu');
    check(await bob.toMainMenu(), 'Bob (page 2) signed in on the server, at the main menu');
    for (const p of [ada, bob]) {
      check(await p.tap('**/DuelOnline'), `${p.name}: DUEL ONLINE`);
      await p.ask('frames 30');
      check(await p.tap('**/QuickMatch'), `${p.name}: QUICK MATCH`);
    }
    // The server pairs them well before the robot stand-in's 20 s; the answers cross real sockets.
    const deadline = Date.now() + 60000;
    while (Date.now() < deadline && ((await ada.scene()) !== 'MultiplayerMatch' || (await bob.scene()) !== 'MultiplayerMatch')) {
      await ada.ask('frames 2');
      await bob.ask('frames 2');
    }
    if (!check((await ada.scene()) === 'MultiplayerMatch' && (await bob.scene()) === 'MultiplayerMatch', 'both pages in one online duel'))
      return;
    await ada.ask('frames 3');
    await bob.ask('frames 3');
    check(await ada.text('**/PreMatch/Card/Versus/OpponentSide/Name') === 'Bob' &&
          await bob.text('**/PreMatch/Card/Versus/OpponentSide/Name') === 'Ada', 'each sees the other by name');

    // Both wait out the pre-match countdown. The server referees: neither page holds the other's number.
    for (let i = 0; i < 200 && ((await ada.present('PreMatch')) || (await bob.present('PreMatch'))); i++) {
      await ada.ask('frames 20');
      await bob.ask('frames 20');
    }
    await ada.ask('wait 4');
    await bob.ask('wait 4');
    const sa = await ada.ask('secret'), sb = await bob.ask('secret');
    check(sa.secretNumber === '' && sb.secretNumber === '', 'neither page holds the other\'s number before the end');
    sb.secretNumber = sa.playerNumber;  // what Bob guesses: the test knows Ada's number, his page does not
    sa.secretNumber = sb.playerNumber;

    // On each turn Ada guesses wrong; Bob guesses wrong too until Ada has had a turn (whoever starts), then
    // Ada's number.
    const wrong = sa.secretNumber === '999' ? '998' : '999';
    const bobWrong = sb.secretNumber === '999' ? '998' : '999';
    const guesses = { Ada: 0, Bob: 0 };
    let shot = false;
    const until = Date.now() + 60000;
    while (Date.now() < until) {
      const ra = await ada.run(), rb = await bob.run();
      if (ra?.alreadyFinished && rb?.alreadyFinished) break;
      for (const [p, r] of [[ada, ra], [bob, rb]]) {
        if (!r || r.alreadyFinished || r.playerTurn !== 0 || r.changingTurns) continue;
        await p.ask('type ' + (p === ada ? wrong : guesses.Ada ? sb.secretNumber : bobWrong));
        if (await p.tap('**/Check')) guesses[p.name]++;
      }
      await ada.ask('frames 10');
      await bob.ask('frames 10');
      if (!shot && guesses.Ada === 1) {
        // Mid-duel, on Ada's page: her miss on the board, Bob's turn.
        await ada.ask('frames 30');
        await ada.page.bringToFront();
        await ada.page.evaluate(() => Module.paintNow());
        await ada.page.screenshot({ path: path.join(outDir, 'online-duel.png') });
        shot = true;
        // The online duel screen, one frame of logic and painting (the opponent's turn goes on meanwhile).
        figures.onlineDuelFrameMs = await ada.page.evaluate(() => {
          const t = [];
          for (let i = 0; i < 120; i++) t.push(Module.timedFrame());
          t.sort((a, b) => a - b);
          return { median: t[60], p95: t[114], max: t[119] };
        });
      }
    }
    check(guesses.Ada >= 1 && guesses.Bob >= 1 && shot, `both guessed (Ada ${guesses.Ada} times, Bob ${guesses.Bob})`);
    await ada.ask('wait 8');
    await bob.ask('wait 8');
    check(await bob.present('PvpSuccessPanel'), 'Bob\'s page shows the win');
    check(await ada.present('PvpFailedPanel'), 'Ada\'s page shows the loss');
    check(await ada.text('**/OpponentPanel/LastGuess/Guess') === sb.secretNumber, 'Ada saw Bob\'s winning guess arrive');
    check((await ada.ask('secret')).secretNumber === sb.playerNumber && (await bob.ask('secret')).secretNumber === sa.playerNumber,
          'after the end each page holds the other\'s number');
    check(await bob.text('**/PvpSuccessPanel/Card/Rating/Change') === '+162', 'Bob\'s card shows his rating\'s change');
    check((await bob.ask('state')).profile.medals === 1 && (await ada.ask('state')).profile.medals === 0,
          'Bob earned the duel\'s medal, Ada none');
    await bob.page.bringToFront();
    await bob.page.evaluate(() => Module.paintNow());
    await bob.page.screenshot({ path: path.join(outDir, 'online-result.png') });

    // The server restarts: both pages lose their connection, and the next request opens a new one that
    // resumes the session (the greeting goes first), so both meet again without signing in.
    check(await ada.tap('**/PvpFailedPanel/Card/Buttons/Home') && await bob.tap('**/PvpSuccessPanel/Card/Buttons/Home'),
          'both: DUEL MENU');
    const back = Date.now() + 30000;
    while (Date.now() < back && ((await ada.scene()) !== 'MultiplayerMenu' || (await bob.scene()) !== 'MultiplayerMenu')) {
      await ada.ask('frames 5');
      await bob.ask('frames 5');
    }
    check((await ada.scene()) === 'MultiplayerMenu' && (await bob.scene()) === 'MultiplayerMenu', 'both back at the duel menu');
    await services.stop();
    const lost = async (p) => (await p.log()).some(l => /connection to the game service lost/.test(l));
    let sawLoss = false;
    for (let i = 0; i < 100 && !sawLoss; i++) {
      await sleep(50);
      sawLoss = await lost(ada) && await lost(bob);
    }
    check(sawLoss, 'both pages saw the connection end when the server stopped');
    services = await startServices(wsPort, dataDir);
    if (!check(!services.error, 'qorvex-services started again' + (services.error ? ': ' + services.error : ''))) return;
    for (const p of [ada, bob]) {
      await p.ask('frames 10');
      // A popup about the lost connection, if one came up, is closed first.
      if (await p.present('OKMessagePopup')) await p.tap('Notifications/OKMessagePopup/Card/Buttons/OK');
      await p.ask('frames 5');
      check(await p.tap('**/QuickMatch'), `${p.name}: QUICK MATCH after the restart`);
    }
    const again = Date.now() + 60000;
    while (Date.now() < again && ((await ada.scene()) !== 'MultiplayerMatch' || (await bob.scene()) !== 'MultiplayerMatch')) {
      await ada.ask('frames 2');
      await bob.ask('frames 2');
    }
    check((await ada.scene()) === 'MultiplayerMatch' && (await bob.scene()) === 'MultiplayerMatch',
          'after the restart both meet again on resumed sessions');
    check(!(await ada.present('SignInDialog')) && !(await bob.present('SignInDialog')), 'no sign-in asked again');
    const passedOver = (await ada.log()).filter(l => /trying the next server/.test(l)).length;
    check(passedOver >= 2, `Ada's page passed over the server that is not there (${passedOver} times)`);
    check(errors.length === 0, 'no script errors on the online pages' + (errors.length ? ': ' + errors.join('; ') : ''));
  } finally {
    for (const c of contexts) await c.close().catch(() => {});
    if (services.stop) await services.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

const args = ['--headless=new', '--window-size=540,960', '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // root: chromium refuses its sandbox
const userDataDir = fs.mkdtempSync(path.join(outDir, 'profile-'));
const browser = await puppeteer.launch({ executablePath: chromium, args, userDataDir,
                                         defaultViewport: { width: 540, height: 960 } });
const figures = {};
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (process.env.QORVEX_WEB_LOG) console.log('page:', m.text()); });

  async function load() {
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
    return page.evaluate(() => Module.timing.firstFrame);
  }
  const ask = async (cmd) => JSON.parse(await page.evaluate(c => Module.automation(c), cmd));
  const scene = async () => (await ask('scene')).scene;
  const present = async (name) => ((await ask('find ' + name)).paths || []).length > 0;
  const tap = async (p) => (await ask('tap ' + p)).handled === true;
  async function until(fn, polls = 60, step = 'frames 10') {
    for (let i = 0; i < polls; i++) {
      if (await fn()) return true;
      await ask(step);
    }
    return fn();
  }
  const run = async () => (await ask('state')).run;
  // Closes the rating request, tutorial cards and daily reward that come up in front of a screen. They
  // come once the screen's parts have started: the screen counts as quiet after two looks in a row.
  async function dismissPopups() {
    const buttons = { 'RateUS Popup': 'LATER', TutorialPopup: 'SKIP', DailyRewards: 'Claim reward' };
    for (let i = 0, quiet = 0; i < 40; i++) {
      const shown = ((await ask('popups')).popups || []).filter(p => p.shown);
      quiet = shown.length ? 0 : quiet + 1;
      if (quiet === 2) return true;
      if (!shown.length) {
        await ask('frames 10');
        continue;
      }
      const b = buttons[shown[0].template];
      if (!b) return false;
      if (shown[0].template === 'DailyRewards') await tap('**/Claim reward');
      else await tap(`**/${shown[0].template}/Card/Buttons/${b}`);
      await ask('frames 10');
    }
    return false;
  }

  // After a reload: past the title and any advert to the main menu (signed in already).
  const backToMenu = () => until(async () => {
    const s = await scene();
    if (s === 'LandingPage') await ask('key any');
    if (await present('CloseAd')) await tap('**/CloseAd');
    return s === 'MainMenu';
  }, 100, 'frames 5');

  // The canvas painted at each size: the 1080 x 1920 layout inside the window, the pixels along all four
  // edges not the page's own colour (what bars would show), and the smallest text in CSS pixels (the
  // page's fillText calls, watched). Screenshots as `NAME-WxH.png`.
  async function screens(name) {
    for (const [width, height] of [[390, 844], [360, 640], [768, 1024], [1280, 720], [844, 390]]) {
      await page.setViewport({ width, height });
      await page.waitForFunction((w, h) => Module.canvas.width === w && Module.canvas.height === h, {}, width, height);
      await ask('frames 2');
      const seen = await page.evaluate(() => {
        const ctx = Module.canvas.getContext('2d'), fill = ctx.fillText;
        let smallest = Infinity;
        ctx.fillText = function (t, x, y) {
          const px = parseFloat(/(\d+(?:\.\d+)?)px/.exec(this.font)[1]) * Module.canvas.clientWidth / Module.canvas.width;
          if (String(t).trim()) smallest = Math.min(smallest, px);
          return fill.apply(this, arguments);
        };
        Module.ccall('qv_invalidate', null, [], []);
        Module.paintNow();
        ctx.fillText = fill;
        const w = Module.canvas.width, h = Module.canvas.height, f = i => Module.ccall('qv_fit', 'number', ['number'], [i]);
        const box = { x: f(1), y: f(2), w: 1080 * f(0), h: 1920 * f(0) };
        const bars = [];
        const edge = (x, y, sw, sh) => {
          const d = ctx.getImageData(x, y, sw, sh).data;
          for (let i = 0; i < d.length; i += 4)
            if (d[i] === 0x08 && d[i + 1] === 0x0C && d[i + 2] === 0x1C) return bars.push(`${x},${y}`);
        };
        edge(0, 0, w, 1); edge(0, h - 1, w, 1); edge(0, 0, 1, h); edge(w - 1, 0, 1, h);
        return { smallest, box, w, h, bars };
      });
      await page.screenshot({ path: path.join(outDir, `${name}-${width}x${height}.png`) });
      const { box } = seen, size = `${name} at ${width}x${height}`;
      check(box.x >= 0 && box.y >= 0 && box.x + box.w <= seen.w + 0.5 && box.y + box.h <= seen.h + 0.5 &&
            (Math.abs(box.w - seen.w) < 1 || Math.abs(box.h - seen.h) < 1),
            `${size}: the layout fits whole, as large as the window allows`);
      check(seen.bars.length === 0, `${size}: the background reaches every edge` + (seen.bars.length ? ` (bars along ${seen.bars})` : ''));
      // A phone held upright reads everything; other shapes keep the type the layout has room for.
      if (width === 390) check(seen.smallest >= 11 - 0.01, `${size}: no text under 11 CSS px (smallest ${seen.smallest.toFixed(1)})`);
      (figures.smallestTextPx ||= {})[`${name}-${width}x${height}`] = seen.smallest;
    }
    await page.setViewport({ width: 540, height: 960 });
    await ask('frames 5');
  }

  // First start: consent, title, advert, sign-in, main menu.
  figures.firstLoadMs = await load();
  check(await scene() === 'Start', 'the first screen is Start');
  check(await until(() => present('ConsentDialog')), 'the consent dialog shows');
  check(await tap('**/Done'), 'consent: DONE');
  check(await until(async () => (await scene()) === 'LandingPage'), 'the title screen');
  // A real click, as a player's first touch: it goes through the page's pointer events and starts sound.
  const clickStart = Date.now();
  await page.mouse.click(270, 820);
  figures.firstTouchMs = Date.now() - clickStart;
  // The sounds are synthesized a few per animation frame after it, on the real clock.
  let soundsMade = false;
  for (let i = 0; i < 100 && !soundsMade; i++) {
    soundsMade = ((await ask('log')).lines || []).some(l => /sounds in WebAudio buffers/.test(l));
    if (!soundsMade) await new Promise(r => setTimeout(r, 50));
  }
  figures.soundsReadyMs = Date.now() - clickStart;
  check(soundsMade, 'the sounds made into WebAudio buffers after the first touch');
  check(await page.evaluate(() => Module.ccall('qv_presents', 'number', [], []) > 0), 'frames painted');
  await ask('key any');
  await ask('wait 1');
  await ask('key any');
  await until(async () => (await scene()) !== 'LandingPage');
  check(await until(async () => {
    if (await present('CloseAd')) await tap('**/CloseAd');
    else if ((await scene()) === 'LandingPage') await ask('key any');
    return present('SignInDialog');
  }, 150), 'the sign-in dialog');
  check((await ask('set **/PlayerName Webby')).handled === true, 'a player name typed');
  check(await tap('**/SignInOk'), 'sign-in: OK');
  check(await until(async () => (await scene()) === 'MainMenu', 100), 'the main menu');
  check(await until(() => tap('**/Claim reward'), 60), 'the daily reward claimed');
  await until(async () => !(await present('Claim reward')), 30);
  await ask('wait 2');
  await page.evaluate(() => Module.paintNow());
  await page.screenshot({ path: path.join(outDir, 'main-menu.png') });

  // LEVEL0, won.
  if (!check(await tap('**/Play'), 'PLAY')) console.log(JSON.stringify(await ask('popups')), JSON.stringify(await ask('find Play')), await scene());
  check(await until(async () => (await scene()) === 'LevelsMenu'), 'the levels menu');
  await ask('wait 1');
  check(await tap('**/Level0'), 'LEVEL0 chosen');
  check(await until(async () => {
    const s = await scene();
    if (s === 'AdBreakBetweenLevels' && await present('CloseAd')) await tap('**/CloseAd');
    return s === 'LevelScene';
  }, 100, 'frames 2'), 'the level screen');
  if (await until(() => present('TutorialPopup'), 60)) await tap('**/TutorialPopup/Card/Buttons/SKIP');
  await ask('frames 10');
  if (await present('Start')) await tap('**/PreLevel/Card/Start');
  check(await until(async () => (await run())?.levelStarted === true, 60), 'LEVEL0 started');
  const secret = (await ask('secret')).secretNumber;
  await ask('type ' + secret);
  await page.evaluate(() => Module.paintNow());
  await page.screenshot({ path: path.join(outDir, 'level.png') });
  await screens('level');
  // The busiest screens: the level with its board, pad and history, the main menu; logic and painting.
  figures.levelFrameMs = await page.evaluate(() => {
    const t = [];
    for (let i = 0; i < 120; i++) t.push(Module.timedFrame());
    t.sort((a, b) => a - b);
    return { median: t[60], p95: t[114], max: t[119] };
  });
  check(await until(() => tap('**/Check'), 10, 'frames 5'), 'CHECK');
  check(await until(() => present('SuccessPanel'), 100), 'LEVEL0 won');
  const won = (await ask('state')).profile;
  check(won.completedLevels.length === 1, 'one completed level in the profile');
  await tap('**/SuccessPanel/Card/Buttons/Home');
  await until(async () => {
    if (await present('CloseAd')) await tap('**/CloseAd');
    return (await scene()) === 'MainMenu';
  }, 100);
  figures.menuFrameMs = await page.evaluate(() => {
    const t = [];
    for (let i = 0; i < 120; i++) t.push(Module.timedFrame());
    t.sort((a, b) => a - b);
    return { median: t[60], p95: t[114], max: t[119] };
  });
  check(await page.evaluate(() => Module.flushSaves()), 'the data folder written to the browser');

  // Reload: signed in at once, the win still there.
  figures.reloadMs = await load();
  check(await backToMenu(), 'back at the main menu after a reload');
  check(!(await present('SignInDialog')), 'no sign-in asked again');
  const after = (await ask('state')).profile;
  check(JSON.stringify(after.completedLevels) === JSON.stringify(won.completedLevels) && after.coins === won.coins,
        'the progress survived the reload');

  // A setting changed just before a reload: the page is left while IndexedDB still copies, and the
  // change must come back all the same. Twice, as a lost change showed only now and then.
  for (const volume of [-7, -12]) {
    await dismissPopups();
    check(await until(() => tap('**/Settings'), 20) && await until(async () => (await scene()) === 'Settings'),
          'the settings screen');
    await ask('frames 5');
    const reloaded = page.waitForNavigation({ waitUntil: 'load' });
    await page.evaluate(v => {
      Module.automation('set Settings/Sound/MasterVolume/Slider ' + v);
      Module.automation('frames 1');  // the game writes its settings at the end of the frame
      setTimeout(() => location.reload(), 10);
    }, volume);
    await reloaded;
    await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
    check(Number((await ask('prefs MasterVolume')).value) === volume, `a volume set 10 ms before a reload is kept (${volume} dB)`);
    check(await backToMenu(), 'back at the main menu');
  }

  // Escape and the browser's back gesture are the back key.
  await dismissPopups();
  if (!check(await until(() => tap('**/Play'), 20), 'PLAY after the reload')) console.log(JSON.stringify(await ask('popups')), await scene());
  check(await until(async () => (await scene()) === 'LevelsMenu'), 'the levels menu again');
  await ask('wait 1');
  await page.keyboard.press('Escape');
  check(await until(async () => (await scene()) === 'MainMenu'), 'Escape: back to the main menu');
  await ask('wait 1');
  await dismissPopups();
  check(await until(() => tap('**/Play'), 20), 'PLAY once more');
  check(await until(async () => (await scene()) === 'LevelsMenu'), 'the levels menu once more');
  await ask('wait 1');
  await page.evaluate(() => history.back());
  check(await until(async () => (await scene()) === 'MainMenu'), 'the back gesture: back to the main menu');
  // Phones, a tablet, a laptop and a phone on its side: the whole layout on the screen, the background
  // out to every edge (no bars of the page's own colour) and no text a phone can't read.
  await screens('main-menu');

  // A duel against the computer, played to its end.
  const played = await ask('play LEVEL1');
  check(played.ok === true, 'LEVEL1 opened');
  await ask('frames 30');
  if (await present('SignInDialog')) await tap('**/SignInOk');
  check((await ask('state')).level?.type === 'Duel', 'LEVEL1 is a duel');
  await dismissPopups();
  // The player's own number first: the first block, then the mini pad digit by digit.
  const len = (await ask('state')).level.numberLen;
  await tap('**/SecretNumberChoice/SecretBlocks/SecretBlock0');
  await ask('frames 2');
  for (const d of '1234567'.slice(0, len)) {
    await tap('**/PreLevel/Card/MiniNumpad/M' + d);
    await ask('frames 1');
  }
  await tap('**/SecretNumberChoice/SecretBlocks/SecretBlock0');
  await ask('frames 2');
  if (!check(await tap('**/PreLevel/Card/Start'), 'the duel: START'))
    console.log(await scene(), JSON.stringify(await ask('popups')), JSON.stringify(await ask('find Start')), JSON.stringify(played));
  check(await until(async () => (await run())?.levelStarted === true, 60), 'the duel started');
  const target = (await ask('secret')).secretNumber;
  const wrong = target.split('').map(d => String((+d + 1) % 10)).join('');
  let rounds = 0;
  for (; rounds < 40; rounds++) {
    const r = await run();
    if (!r || r.alreadyFinished) break;
    if (r.playerTurn === 0 && !r.changingTurns && !r.waitingForResponse) {
      await ask('type ' + (rounds === 0 ? wrong : target));  // one miss lets the computer play a turn
      await tap('**/Check');
    }
    await ask('frames 20');
  }
  const end = await run();
  check(end && end.alreadyFinished === true, `the duel ended (${rounds} polls)`);
  // The back key where the desktop window would close: the game ends, the page offers to start again.
  await page.setViewport({ width: 540, height: 960 });
  await load();
  await backToMenu();
  // But over a popup the back key answers the popup and the game runs on: Escape and the back gesture
  // over the rating request, which comes on the main menu's third visit after its last answer.
  async function rateRequest() {
    for (let visit = 0; visit < 6; visit++) {
      if (await until(() => present('RateUS Popup'), 10)) return true;
      if (!(await dismissPopups()) || !(await until(() => tap('**/Play'), 20))) return false;
      await until(async () => (await scene()) === 'LevelsMenu');
      await ask('wait 1');
      await ask('key back');
      await until(async () => (await scene()) === 'MainMenu');
    }
    return false;
  }
  for (const [how, press] of [['Escape', () => page.keyboard.press('Escape')],
                              ['the back gesture', () => page.evaluate(() => history.back())]]) {
    if (!check(await rateRequest(), `the rating request on the main menu, for ${how}`)) continue;
    await press();
    check(await until(async () => !(await present('RateUS Popup')), 20), `${how} over the rating request closes it`);
    await ask('frames 30');
    check(await scene() === 'MainMenu' && !(await page.evaluate(() => Module.quitShown === true)),
          `${how} over the rating request leaves the game running at the main menu`);
  }
  await dismissPopups();
  for (let i = 0; i < 5 && !(await page.evaluate(() => Module.quitShown === true)); i++) {
    await ask('key back');
    await ask('frames 30');
    await new Promise(r => setTimeout(r, 100));
  }
  check(await page.evaluate(() => document.getElementById('what').textContent).then(t => /closed/.test(t)),
        'the back key on the main menu closes the game in the page');
  await page.mouse.click(270, 480);
  await page.waitForFunction(() => window.Module && Module.timing && Module.timing.firstFrame, { timeout: 30000 });
  check(await backToMenu(), 'a tap starts it again');
  // By now the page has shown dozens of screens, been reloaded six times and taken the back gesture
  // twice: the browser's own trail is the blank tab, the page and the page's one entry.
  const trail = await page.evaluate(() => history.length);
  check(trail <= 3, `the history stays short after many screens and reloads (${trail} entries)`);
  check(errors.length === 0, 'no script errors on the page' + (errors.length ? ': ' + errors.join('; ') : ''));

  // A malformed server parameter: the page says what it wants instead of starting.
  await page.goto(url + '?server=' + encodeURIComponent('ws://nowhere'), { waitUntil: 'load' });
  check(await page.waitForFunction(() => /could not start.*ws:\/\/HOST:PORT/.test(document.getElementById('what').textContent),
                                   { timeout: 30000 }).then(() => true, () => false),
        'a malformed ?server= is refused with what it wants');
  const refusal = await page.evaluate(() => {
    const w = document.getElementById('what').getBoundingClientRect(), bar = document.getElementById('bar');
    return { left: w.left, right: innerWidth - w.right, bar: getComputedStyle(bar).display !== 'none' && bar.getBoundingClientRect().height > 0 };
  });
  check(refusal.left >= 16 && refusal.right >= 16, `the refusal keeps a margin to the page's edges (${refusal.left}, ${refusal.right} px)`);
  check(!refusal.bar, 'the refusal takes the loading bar\'s place');

  await phoneApp(browser, url).catch(e => check(false, 'the page as a phone app: ' + e.message));
  await onlineDuel(browser, url).catch(e => check(false, 'the online duel: ' + e.message));
  if (servicesBin && fs.existsSync(servicesBin))
    await secureSignIn(url).catch(e => check(false, 'the page on wss://: ' + e.message));
  if (servicesBin && fs.existsSync(servicesBin))
    await movedPage(browser, url).catch(e => check(false, 'the move of a draining server: ' + e.message));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}

// What a player downloads, gzip-compressed.
let gz = 0;
for (const f of ['index.html', 'qorvex-page.js', 'qorvex.js', 'qorvex.wasm', 'qorvex.data', 'fonts/DejaVuSans.ttf', 'fonts/DejaVuSans-Bold.ttf'])
  gz += zlib.gzipSync(fs.readFileSync(path.join(buildDir, f)), { level: 9 }).length;
figures.downloadGzipBytes = gz;
figures.moduleGzipBytes = ['qorvex.js', 'qorvex.wasm', 'qorvex.data']
  .reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(buildDir, f)), { level: 9 }).length, 0);
console.log('figures: ' + JSON.stringify(figures));
fs.writeFileSync(path.join(outDir, 'figures.json'), JSON.stringify(figures, null, 2) + '\n');
console.log(failures ? `browser tests: ${failures} failed` : 'browser tests: all passed');
process.exit(failures ? 1 : 0);
