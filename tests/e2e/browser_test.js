// The browser client in a real browser: headless Chromium, driven through
// puppeteer-core, opens the page that the server serves, creates an account,
// looks and walks, checks the screen's layout, follows a window resize and
// saves a screenshot. Run by browser_test.sh, which skips it where Chromium,
// node or the page's npm packages are missing.
//
// Usage: node browser_test.js SERVER_BINARY TESTDATA_DIR WEB_DIR [SCREENSHOT]
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const [serverBinary, testdata, webDir, keepShot] =
    process.argv.slice(2).map((a, i) => (i < 3 ? path.resolve(a) : a));
const puppeteer = require(path.join(webDir, 'node_modules', 'puppeteer-core'));

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// Generous: a loaded machine running the suite in parallel is slow.
const WAIT_MS = 20000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const {port} = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A data directory with the test world and a configuration whose web
// listener serves webDir.
function makeDataDir(root, gamePort, webPort) {
  const data = path.join(root, 'data');
  fs.mkdirSync(path.join(data, 'players'), {recursive: true});
  fs.cpSync(path.join(testdata, 'zones'), path.join(data, 'zones'),
            {recursive: true});
  fs.writeFileSync(path.join(data, 'config.trj'), [
    `Server.Port: ${gamePort}`,
    'Server.IdleTimeout: 1m',
    'Login.Timeout: 1m',
    'Stats.Rate: 0s',
    'Web.Host: 127.0.0.1',
    `Web.Port: ${webPort}`,
    `Web.Dir: ${webDir}`,
    '',
    'Welcome to the browser test world!',
    '%%',
    '',
  ].join('\n'));
  return data;
}

async function startServer(root, data) {
  const run = path.join(root, 'run');
  fs.mkdirSync(run);
  const logPath = path.join(root, 'server.log');
  const log = fs.openSync(logPath, 'w');
  const proc = childProcess.spawn(serverBinary, [], {
    cwd: run,
    env: {...process.env, TARNVEL_DIR: data + '/'},
    stdio: ['ignore', 'ignore', log],
  });
  const until = Date.now() + WAIT_MS;
  while (!fs.readFileSync(logPath, 'utf8').includes('Web client on')) {
    if (Date.now() > until || proc.exitCode !== null) {
      throw new Error('server did not start:\n' + fs.readFileSync(logPath, 'utf8'));
    }
    await sleep(20);
  }
  return {proc, logPath};
}

function chromiumArgs(root) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${path.join(root, 'profile')}`,
  ];
  // Chromium refuses to run its sandbox as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

// What the page's terminal shows: its rows as text, and for each row
// whether its first cell has the status line's blue background.
async function screen(page) {
  return page.evaluate(() => {
    const t = window.tarnvel.term;
    const buf = t.buffer.active;
    const rows = [];
    const blue = [];
    for (let i = 0; i < t.rows; i++) {
      const line = buf.getLine(buf.viewportY + i);
      rows.push(line ? line.translateToString(true) : '');
      const cell = line && line.getCell(0);
      blue.push(Boolean(cell && cell.isBgPalette() && cell.getBgColor() === 4));
    }
    return {rows, blue, cols: t.cols};
  });
}

async function waitScreen(page, what, test) {
  const until = Date.now() + WAIT_MS;
  let s;
  for (;;) {
    s = await screen(page);
    if (test(s)) return s;
    if (Date.now() > until) {
      throw new Error(`screen never showed ${what}:\n${s.rows.join('\n')}`);
    }
    await sleep(50);
  }
}

function waitText(page, text) {
  return waitScreen(page, JSON.stringify(text),
                    (s) => s.rows.some((r) => r.includes(text)));
}

async function typeLine(page, text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// The status line is the row above the two-line input region: blue, and
// the only blue row.
function assertStatusLine(s, text) {
  const row = s.rows.length - 3;
  assert.ok(s.blue[row], `row ${row + 1} of ${s.rows.length} is not blue:\n` +
                             s.rows.join('\n'));
  assert.ok(s.rows[row].includes(text), `status line: ${s.rows[row]}`);
  assert.equal(s.blue.filter(Boolean).length, 1, 'one blue row only');
}

async function play(page, url, shots) {
  await page.goto(url);
  await waitText(page, 'enter QUIT');
  await typeLine(page, '');
  await waitText(page, 'new account ID');
  await typeLine(page, 'browser-account');
  await waitText(page, 'Enter a password');
  await typeLine(page, 'browser-password');
  await waitText(page, 'again to confirm');
  // The password never shows: the server asked the page not to echo it.
  let s = await screen(page);
  assert.ok(!s.rows.some((r) => r.includes('browser-password')),
            'the password is on the screen:\n' + s.rows.join('\n'));
  await typeLine(page, 'browser-password');
  await waitText(page, 'name for your character');
  await typeLine(page, 'Brody');
  await waitText(page, 'male or female');
  await typeLine(page, 'm');
  await waitText(page, 'You step into another world');
  await waitText(page, 'Health:');

  await typeLine(page, 'look');
  s = await waitScreen(page, 'a second look at the hall', (x) =>
    x.rows.filter((r) => r.includes('[Test Hall]')).length >= 2);
  await typeLine(page, 'n');
  s = await waitText(page, '[Test Garden]');
  assertStatusLine(s, 'Health: ');
  assert.ok(s.rows.some((r) => r.includes('A small walled garden.')));

  await page.screenshot({path: shots.play});

  // A smaller window: the page reports the new size, and the server clears
  // the screen and lays it out again, status line and all, on the new rows.
  const before = s.rows.length;
  await page.setViewport({width: 760, height: 420});
  s = await waitScreen(page, 'the layout of the smaller window', (x) =>
    x.rows.length < before && x.blue[x.rows.length - 3] &&
    !x.rows.some((r) => r.includes('[Test Garden]')));
  assertStatusLine(s, 'Health: ');
  await typeLine(page, 's');
  s = await waitText(page, '[Test Hall]');
  assertStatusLine(s, 'Health: ');
  assert.ok(s.rows.every((r) => r.length <= s.cols));
  await page.screenshot({path: shots.resized});

  await typeLine(page, 'quit');
  await page.waitForSelector('#lost:not([hidden])', {timeout: WAIT_MS});
  const lost = await page.$eval('#lost', (e) => e.textContent.trim());
  assert.equal(lost, 'connection lost — reconnect');
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnvel-browser-'));
  let server;
  let browser;
  let failed = false;
  try {
    const gamePort = await freePort();
    const webPort = await freePort();
    const data = makeDataDir(root, gamePort, webPort);
    server = await startServer(root, data);
    browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: chromiumArgs(root),
      defaultViewport: {width: 1000, height: 600},
    });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const shots = {
      play: path.join(root, 'play.png'),
      resized: path.join(root, 'resized.png'),
    };
    await play(page, `http://127.0.0.1:${webPort}/`, shots);
    assert.deepEqual(errors, []);
    if (keepShot) fs.copyFileSync(shots.play, keepShot);
    console.log(`screenshots: ${shots.play} ${shots.resized}`);
  } catch (e) {
    failed = true;
    console.error(e.stack || String(e));
    if (server) console.error(fs.readFileSync(server.logPath, 'utf8'));
  } finally {
    if (browser) await browser.close();
    if (server) server.proc.kill('SIGTERM');
    // The screenshot stays in the temporary folder for a look; after a
    // failure everything does.
    if (!failed) {
      for (const f of fs.readdirSync(root)) {
        if (!f.endsWith('.png')) fs.rmSync(path.join(root, f), {recursive: true, force: true});
      }
    }
  }
  process.exit(failed ? 1 : 0);
}

main();
