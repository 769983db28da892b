// The browser client in a real browser: headless Chromium, driven through
// puppeteer-core, opens the page that the server serves, creates an account
// and plays: the input line's history and editing keys, the scrollback, a
// window resize, a server restart the page reconnects after by itself, and
// a phone-sized window. Saves screenshots. Run by browser_test.sh, which
// skips it where Chromium, node or the page's npm packages are missing.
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
const GREETING = 'Welcome to the browser test world!';
const PASSWORD = 'browser-password';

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
  // Something to fight in the garden, too tough to die during the test.
  fs.appendFileSync(path.join(data, 'zones', 'test.trj'), [
    '     Ref: GOOSE',
    '    Name: a white goose',
    'Location: GARDEN',
    ' Aliases: GOOSE',
    '  Health: AFTER→10S MAXIMUM→1000 RESTORE→1',
    '',
    'A large white goose with a mean eye.',
    '%%',
    '',
  ].join('\n'));
  fs.writeFileSync(path.join(data, 'config.trj'), [
    `Server.Port: ${gamePort}`,
    'Server.IdleTimeout: 1m',
    'Login.Timeout: 1m',
    'Stats.Rate: 0s',
    'Web.Host: 127.0.0.1',
    `Web.Port: ${webPort}`,
    `Web.Dir: ${webDir}`,
    '',
    GREETING,
    '%%',
    '',
  ].join('\n'));
  return data;
}

// The status bar: the room's name and health, shown once GMCP brought them.
async function statusBar(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById('status').hidden,
    room: document.getElementById('room').textContent,
    health: document.getElementById('health-text').textContent,
    // The share of the bar that is filled, as drawn.
    fill: 100 * document.getElementById('health-fill').getBoundingClientRect().width /
          document.getElementById('health-bar').clientWidth,
  }));
}

async function waitStatus(page, what, test) {
  const until = Date.now() + WAIT_MS;
  for (;;) {
    const b = await statusBar(page);
    if (test(b)) return b;
    if (Date.now() > until) {
      throw new Error(`the status bar never showed ${what}: ${JSON.stringify(b)}`);
    }
    await sleep(50);
  }
}

// Starts the server on data; the nth start logs to server-n.log.
async function startServer(root, data, n) {
  const run = path.join(root, 'run');
  fs.mkdirSync(run, {recursive: true});
  const logPath = path.join(root, `server-${n}.log`);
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

async function stopServer(server) {
  if (server.proc.exitCode !== null) return;
  const exited = new Promise((r) => server.proc.once('exit', r));
  server.proc.kill('SIGTERM');
  await exited;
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

// What the page's terminal holds: every line kept (scrollback included),
// the rows on the screen, and its size.
async function terminal(page) {
  return page.evaluate(() => ({
    lines: window.tarnvel.lines(),
    rows: window.tarnvel.screen(),
    cols: window.tarnvel.term.cols,
    height: window.tarnvel.term.rows,
  }));
}

async function waitTerminal(page, what, test) {
  const until = Date.now() + WAIT_MS;
  for (;;) {
    const t = await terminal(page);
    if (test(t)) return t;
    if (Date.now() > until) {
      throw new Error(`the terminal never showed ${what}:\n${t.lines.join('\n')}`);
    }
    await sleep(50);
  }
}

const count = (t, text) => t.lines.filter((l) => l.includes(text)).length;

function waitText(page, text, times = 1) {
  return waitTerminal(page, `${JSON.stringify(text)} ${times} times`,
                      (t) => count(t, text) >= times);
}

// The field the player types into: the line, or the password field while
// the server hides the typing.
async function field(page) {
  return page.evaluate(() => {
    const line = document.getElementById('line');
    const secret = document.getElementById('secret');
    return {
      id: secret.hidden ? 'line' : 'secret',
      value: (secret.hidden ? line : secret).value,
      caret: (secret.hidden ? line : secret).selectionStart,
    };
  });
}

async function typeLine(page, text) {
  const f = await field(page);
  await page.focus('#' + f.id);
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

async function press(page, ...keys) {
  for (const k of keys) await page.keyboard.press(k);
}

async function ctrlU(page) {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyU');
  await page.keyboard.up('Control');
}

async function createAccount(page, account, name) {
  await waitText(page, 'enter QUIT');
  await typeLine(page, '');
  await waitText(page, 'new account ID');
  await typeLine(page, account);
  await waitText(page, 'Enter a password');
  // The server turns its echo on for the password: the page types it into
  // a password field and shows nothing of it.
  assert.equal((await field(page)).id, 'secret');
  await typeLine(page, PASSWORD);
  await waitText(page, 'again to confirm');
  assert.equal((await field(page)).id, 'secret');
  await typeLine(page, PASSWORD);
  await waitText(page, 'name for your character');
  assert.equal((await field(page)).id, 'line');
  await typeLine(page, name);
  await waitText(page, 'male or female');
  await typeLine(page, 'm');
  await waitText(page, 'You step into another world');
  await waitText(page, 'Health:');
}

// Logs in to an account made before, from the greeting on the screen.
async function logIn(page, account) {
  const before = await terminal(page);
  const once = (text) => waitText(page, text, count(before, text) + 1);
  await typeLine(page, account);
  await once('password for your account ID');
  assert.equal((await field(page)).id, 'secret');
  await typeLine(page, PASSWORD);
  await once('Welcome back');
}

function assertNoPassword(t) {
  assert.ok(!t.lines.some((l) => l.includes(PASSWORD)),
            'the password is on the screen:\n' + t.lines.join('\n'));
}

// The page answers the server's size probe by NAWS and shows none of it;
// the login lines typed are echoed by the page, the password never.
async function login(page, url) {
  await page.goto(url);
  await createAccount(page, 'browser-account', 'Brody');
  const t = await terminal(page);
  assert.ok(!t.lines.some((l) => l.includes('determine terminal size')),
            'the probe notice shows:\n' + t.lines.join('\n'));
  assert.equal(count(t, '>browser-account'), 1, t.lines.join('\n'));
  assertNoPassword(t);
  // The server's GMCP messages fill the status bar.
  await waitStatus(page, 'the hall and full health',
                   (b) => b.shown && b.room === 'Test Hall' && b.health === '30/30' &&
                          Math.abs(b.fill - 100) < 1);
}

// Left, Home, End, Delete, Backspace and Ctrl-U in the input line, and Up
// and Down through the lines typed before (never the password), with the
// line being typed kept while stepping through them.
async function editing(page) {
  await page.focus('#line');
  await page.keyboard.type('lok');
  await press(page, 'ArrowLeft');
  await page.keyboard.type('o');
  assert.deepEqual(await field(page), {id: 'line', value: 'look', caret: 3});
  await press(page, 'Enter');
  await waitText(page, '[Test Hall]', 2);
  await typeLine(page, 'n');
  await waitText(page, '[Test Garden]');
  await waitStatus(page, 'the garden', (b) => b.room === 'Test Garden');

  await page.keyboard.type('sou');
  const seen = [];
  for (let i = 0; i < 7; i++) {
    await press(page, 'ArrowUp');
    seen.push((await field(page)).value);
  }
  assert.deepEqual(seen, ['n', 'look', 'm', 'Brody', 'browser-account',
                          'browser-account', 'browser-account']);
  for (let i = 0; i < 4; i++) await press(page, 'ArrowDown');
  assert.equal((await field(page)).value, 'n');
  await press(page, 'ArrowDown');
  assert.equal((await field(page)).value, 'sou');

  await press(page, 'Home');
  await page.keyboard.type('x');
  await press(page, 'End');
  await page.keyboard.type('th!');
  assert.equal((await field(page)).value, 'xsouth!');
  await press(page, 'Backspace', 'Home', 'Delete');
  assert.deepEqual(await field(page), {id: 'line', value: 'south', caret: 0});
  await press(page, 'End', 'ArrowLeft', 'ArrowLeft');
  await ctrlU(page);
  assert.deepEqual(await field(page), {id: 'line', value: 'th', caret: 0});
  await press(page, 'End');
  await ctrlU(page);
  assert.equal((await field(page)).value, '');
  await typeLine(page, 'south');
  await waitText(page, '[Test Hall]', 3);
  assertNoPassword(await terminal(page));
}

// Walks back and forth until far more lines than the screen has were
// written: the oldest (the greeting) is still there to scroll back to.
async function scrollback(page) {
  const start = await terminal(page);
  let halls = count(start, '[Test Hall]');
  let gardens = count(start, '[Test Garden]');
  let t = start;
  while (t.lines.length < start.lines.length + 200) {
    await typeLine(page, 'n');
    t = await waitText(page, '[Test Garden]', ++gardens);
    await typeLine(page, 's');
    t = await waitText(page, '[Test Hall]', ++halls);
  }
  assert.ok(t.lines.length > t.height + 200);
  assert.equal(count(t, GREETING), 1);
  assert.ok(!t.rows.some((r) => r.includes(GREETING)));
  await page.evaluate(() => window.tarnvel.term.scrollToTop());
  t = await terminal(page);
  assert.ok(t.rows.some((r) => r.includes(GREETING)), t.rows.join('\n'));
  await page.evaluate(() => window.tarnvel.term.scrollToBottom());
}

// A smaller window: the page reports the new size, the output stays, and
// what comes next is folded to the new width.
async function resize(page, shots) {
  const before = await terminal(page);
  await page.setViewport({width: 620, height: 420});
  let t = await waitTerminal(page, 'the smaller window',
                             (x) => x.cols < before.cols && x.height < before.height);
  assert.equal(count(t, GREETING), 1, 'the scrollback lost the greeting');
  assert.equal(count(t, '[Test Hall]'), count(before, '[Test Hall]'));
  await typeLine(page, 'n');
  t = await waitText(page, '[Test Garden]', count(before, '[Test Garden]') + 1);
  const garden = t.lines.findLastIndex((l) => l.includes('A small walled garden'));
  assert.ok(garden > 0);
  assert.ok(t.lines.slice(garden).every((l) => l.length <= t.cols));
  await page.screenshot({path: shots.resized});
}

// A fight: every blow the player takes shows in the status bar as it does
// in the server's status prompt.
async function fight(page) {
  await typeLine(page, 'hit goose');
  // A round every 3 s, the goose striking in half of them.
  const until = Date.now() + 60000;
  for (;;) {
    const b = await statusBar(page);
    const t = await terminal(page);
    const prompts = t.lines.filter((l) => /^ Health: \d+\/\d+$/.test(l));
    const prompt = prompts.length ? prompts[prompts.length - 1].slice(' Health: '.length) : '';
    if (b.health !== '30/30' && b.health === prompt) {
      const [hp, max] = b.health.split('/').map(Number);
      assert.ok(hp < max);
      assert.ok(Math.abs(b.fill - (100 * hp) / max) < 1, JSON.stringify(b));
      return;
    }
    assert.ok(Date.now() < until, `no blow in a minute: ${JSON.stringify(b)}`);
    await sleep(100);
  }
}

async function lostText(page) {
  return page.$eval('#lost', (e) => (e.hidden ? null : e.textContent.trim()));
}

// The server stops and comes back on the same ports: the page counts down,
// tries again by itself until it gets through, and keeps the old output.
async function restart(page, root, data, server) {
  await stopServer(server);
  const until = Date.now() + WAIT_MS;
  let text;
  while (!(text = await lostText(page))?.includes('reconnecting in')) {
    assert.ok(Date.now() < until, `no countdown: ${text}`);
    await sleep(50);
  }
  assert.match(text, /^connection lost — reconnecting in \d+ sreconnect now$/);
  await page.screenshot({path: path.join(root, 'lost.png')});
  const again = await startServer(root, data, 2);
  await waitText(page, 'enter QUIT', 2);
  assert.equal(await lostText(page), null);
  const t = await terminal(page);
  assert.equal(count(t, GREETING), 2);
  assert.ok(count(t, '[Test Garden]') > 10, 'the old output is gone');
  assert.equal((await statusBar(page)).shown, false, 'a status bar before GMCP');
  return again;
}

// After QUIT the page waits for a click.
async function quit(page) {
  await typeLine(page, 'quit');
  await page.waitForSelector('#lost:not([hidden])', {timeout: WAIT_MS});
  assert.equal(await lostText(page), 'connection closed —reconnect');
  await sleep(2500);
  assert.equal(await page.evaluate(() => window.tarnvel.connected()), false);
}

// A phone: the page fits the narrow window, and when the on-screen keyboard
// takes the lower part the input line stays above it.
async function phone(browser, url, shots) {
  const page = await browser.newPage();
  await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true,
                          deviceScaleFactor: 2});
  await page.goto(url);
  await createAccount(page, 'phone-account', 'Petra');
  await typeLine(page, 'look');
  let t = await waitText(page, '[Test Hall]', 2);
  const layout = () => page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return {
      width: document.documentElement.scrollWidth,
      line: box('line').bottom,
      terminal: box('terminal').height,
    };
  });
  let l = await layout();
  assert.ok(l.width <= 390, `the page is ${l.width} pixels wide`);
  assert.ok(l.line <= 844 && l.line > 700, `the input line ends at ${l.line}`);
  assert.ok(t.cols >= 30 && t.cols <= 60, `${t.cols} columns`);
  assert.ok(t.rows.every((r) => r.length <= t.cols));
  await page.screenshot({path: shots.phone});

  await page.setViewport({width: 390, height: 500, isMobile: true, hasTouch: true,
                          deviceScaleFactor: 2});
  t = await waitTerminal(page, 'the space above the keyboard', (x) => x.height < t.height);
  l = await layout();
  assert.ok(l.line <= 500, `the input line ends at ${l.line}, under the keyboard`);
  assert.equal(count(t, '[Test Hall]'), 2);
  await typeLine(page, 'n');
  await waitText(page, '[Test Garden]');
  await page.screenshot({path: shots.keyboard});
  await typeLine(page, 'quit');
  await page.waitForSelector('#lost:not([hidden])', {timeout: WAIT_MS});
  await page.close();
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnvel-browser-'));
  let server;
  let browser;
  let failed = false;
  try {
    const gamePort = await freePort();
    const webPort = await freePort();
    const url = `http://127.0.0.1:${webPort}/`;
    const data = makeDataDir(root, gamePort, webPort);
    server = await startServer(root, data, 1);
    browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: chromiumArgs(root),
      defaultViewport: {width: 1000, height: 600},
    });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('response', (r) => {
      if (r.status() >= 400) errors.push(`${r.status()} for ${r.url()}`);
    });
    const shots = {
      play: path.join(root, 'play.png'),
      resized: path.join(root, 'resized.png'),
      phone: path.join(root, 'phone.png'),
      keyboard: path.join(root, 'phone-keyboard.png'),
    };
    await login(page, url);
    await editing(page);
    await scrollback(page);
    await resize(page, shots);
    await page.setViewport({width: 1000, height: 600});
    await fight(page);
    await page.screenshot({path: shots.play});
    server = await restart(page, root, data, server);
    await logIn(page, 'browser-account');
    await quit(page);
    const icon = await page.evaluate(async () => {
      const r = await fetch('/favicon.ico');
      return `${r.status} ${r.headers.get('Content-Type')}`;
    });
    assert.equal(icon, '200 image/svg+xml');
    await phone(browser, url, shots);
    assert.deepEqual(errors, []);
    if (keepShot) fs.copyFileSync(shots.play, keepShot);
    console.log(`screenshots in ${root}`);
  } catch (e) {
    failed = true;
    console.error(e.stack || String(e));
    if (server) console.error(fs.readFileSync(server.logPath, 'utf8'));
  } finally {
    if (browser) await browser.close();
    if (server) await stopServer(server);
    // The screenshots stay in the temporary folder for a look; after a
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
