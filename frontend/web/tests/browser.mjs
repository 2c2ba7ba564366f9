// Browser tests of the web build: Debian's chromium, headless, driven through the DevTools protocol.
//   node frontend/web/tests/browser.mjs BUILD_DIR [OUT_DIR]
// Serves BUILD_DIR on a free 127.0.0.1 port, plays a first start to the main menu, wins LEVEL0, reloads
// and checks the progress is still there, plays a duel against the computer to its end, writes
// screenshots of the main menu and of a level to OUT_DIR and prints the figures. Exit status 0 when
// every check passed; a missing chromium prints SKIPPED and exits 0 without counting as passed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

const buildDir = path.resolve(process.argv[2] || 'build-web');
const outDir = path.resolve(process.argv[3] || path.join(buildDir, 'browser-test'));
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

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
                '.ttf': 'font/ttf', '.png': 'image/png' };
const server = http.createServer((req, res) => {
  const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(buildDir, rel.endsWith('/') ? rel + 'index.html' : rel);
  if (!file.startsWith(buildDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
  fs.createReadStream(file).pipe(res);
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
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
  // Closes the rating request, tutorial cards and daily reward that come up in front of a screen.
  async function dismissPopups() {
    const buttons = { 'RateUS Popup': 'LATER', TutorialPopup: 'SKIP', DailyRewards: 'Claim reward' };
    for (let i = 0; i < 40; i++) {
      const shown = ((await ask('popups')).popups || []).filter(p => p.shown);
      if (!shown.length) return true;
      const b = buttons[shown[0].template];
      if (!b) return false;
      if (shown[0].template === 'DailyRewards') await tap('**/Claim reward');
      else await tap(`**/${shown[0].template}/Card/Buttons/${b}`);
      await ask('frames 10');
    }
    return false;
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
  check(await until(async () => {
    const s = await scene();
    if (s === 'LandingPage') await ask('key any');
    if (await present('CloseAd')) await tap('**/CloseAd');
    return s === 'MainMenu';
  }, 100, 'frames 5'), 'back at the main menu after a reload');
  check(!(await present('SignInDialog')), 'no sign-in asked again');
  const after = (await ask('state')).profile;
  check(JSON.stringify(after.completedLevels) === JSON.stringify(won.completedLevels) && after.coins === won.coins,
        'the progress survived the reload');

  // Escape and the browser's back gesture are the back key.
  await dismissPopups();
  check(await until(() => tap('**/Play'), 20), 'PLAY after the reload');
  check(await until(async () => (await scene()) === 'LevelsMenu'), 'the levels menu again');
  await ask('wait 1');
  await page.keyboard.press('Escape');
  check(await until(async () => (await scene()) === 'MainMenu'), 'Escape: back to the main menu');
  await ask('wait 1');
  check(await until(() => tap('**/Play'), 20), 'PLAY once more');
  check(await until(async () => (await scene()) === 'LevelsMenu'), 'the levels menu once more');
  await ask('wait 1');
  await page.evaluate(() => history.back());
  check(await until(async () => (await scene()) === 'MainMenu'), 'the back gesture: back to the main menu');
  // A landscape window: the phone's canvas letterboxed in the middle.
  await page.setViewport({ width: 1280, height: 720 });
  await ask('wait 1');
  await page.evaluate(() => Module.paintNow());
  await page.screenshot({ path: path.join(outDir, 'landscape.png') });
  await page.setViewport({ width: 540, height: 960 });
  await ask('frames 5');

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
  await until(async () => {
    const s = await scene();
    if (s === 'LandingPage') await ask('key any');
    if (await present('CloseAd')) await tap('**/CloseAd');
    return s === 'MainMenu';
  }, 100, 'frames 5');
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
  check(await until(async () => {
    const s = await scene();
    if (s === 'LandingPage') await ask('key any');
    if (await present('CloseAd')) await tap('**/CloseAd');
    return s === 'MainMenu';
  }, 100, 'frames 5'), 'a tap starts it again');
  check(errors.length === 0, 'no script errors on the page' + (errors.length ? ': ' + errors.join('; ') : ''));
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
