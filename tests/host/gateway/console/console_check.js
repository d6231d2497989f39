// The gateway's console in a real Chromium, driven by puppeteer-core. Run by
// tst_gateway_console, which starts the broker, the emulators and the
// gateways, reads the JSON lines this prints ({"check"}, {"figure"},
// {"step"}) and answers each step with a line on standard input once done.
'use strict';

const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const readline = require('readline');

const args = JSON.parse(process.argv[2]);
const puppeteer = require(path.join(args.modules, 'puppeteer-core'));
const input = readline.createInterface({ input: process.stdin });
const lines = [];
let waiting = null;
input.on('line', (line) => (waiting ? (waiting(line), (waiting = null)) : lines.push(line)));

function emit(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}
function check(name, ok, detail) {
  emit({ check: name, ok: !!ok, detail: detail === undefined ? '' : String(detail) });
}
// Asks the test to do something (kill a PLC, say) and waits until it has.
function step(name) {
  emit({ step: name });
  return new Promise((resolve) => (lines.length ? resolve(lines.shift()) : (waiting = resolve)));
}

// A VigorVH write of words to station 1, as a second client of the emulator.
function frame(body) {
  const text = body + '\x03';
  let sum = 0;
  for (const c of text) sum = (sum + c.charCodeAt(0)) & 0xff;
  return '\x02' + text + sum.toString(16).toUpperCase().padStart(2, '0');
}
function writeWord(port, address, value) {
  const bytes = [(value & 0xff), (value >> 8) & 0xff].map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join('');
  const request = frame('01' + '61' + address.toString(16).toUpperCase().padStart(4, '0') + '02' + bytes);
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(request));
    let reply = '';
    const timer = setTimeout(() => (socket.destroy(), reject(new Error('no reply from the emulator'))), 5000);
    socket.on('data', (data) => {
      reply += data.toString('latin1');
      if (reply.length >= 9) {
        clearTimeout(timer);
        socket.end();
        resolve(reply.slice(5, 7));   // the error field
      }
    });
    socket.on('error', reject);
  });
}

async function rows(page, selector) {
  return page.$$eval(selector, (all) => all.filter((row) => !row.hidden).map((row) => row.dataset.tag || row.dataset.link));
}

async function openConsole(browser, url, credentials, errors) {
  const page = await browser.newPage();
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('requestfailed', (request) => !request.url().endsWith('/api/v1/events') &&
    errors.push('request failed: ' + request.url()));
  if (credentials) await page.authenticate(credentials);
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url, { waitUntil: 'load', timeout: 15000 });
  await page.waitForFunction((links, tags) =>
    document.querySelectorAll('#links tbody tr').length === links &&
    document.querySelectorAll('#tags tbody tr').length === tags &&
    document.getElementById('live').textContent === 'live', { timeout: 15000 }, args.links.length, args.tags.length);
  return page;
}

async function latency(page) {
  const times = [];
  for (const value of [1111, 2222, 3333]) {
    const started = Date.now();
    const error = await writeWord(args.emulator_port, 0x1cc8, value);
    if (error !== '00') throw new Error('the emulator refused the write: ' + error);
    await page.waitForFunction((v) => document.querySelector('#tags tr[data-tag="line1/speed"] .value').textContent === v,
      { polling: 'mutation', timeout: 1000 }, String(value));
    times.push(Date.now() - started);
  }
  return times;
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'console-chromium-'));
  const flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: args.chromium, headless: true, args: flags, userDataDir: profile });
  const errors = [];
  try {
    const page = await openConsole(browser, args.url, { username: args.user, password: args.password }, errors);
    check('every link shown', JSON.stringify(await rows(page, '#links tbody tr')) === JSON.stringify(args.links),
      await rows(page, '#links tbody tr'));
    check('every tag shown', JSON.stringify(await rows(page, '#tags tbody tr')) === JSON.stringify(args.tags),
      await rows(page, '#tags tbody tr'));
    check('the unit shown', await page.$eval('#tags tr[data-tag="line1/speed"] .unit', (td) => td.textContent) === 'rpm');

    try {
      const times = await latency(page);
      check('a value changed in the PLC is on the page within 1 s', true, times.join(' ms, ') + ' ms');
      emit({ figure: 'latency_ms', value: times });
    } catch (error) {
      check('a value changed in the PLC is on the page within 1 s', false, error.message);
    }

    await page.select('#filter-link', 'line1');
    const line1 = await rows(page, '#tags tbody tr');
    await page.type('#filter-text', 'speed');
    const speed = await rows(page, '#tags tbody tr');
    check('the filters by link and text', JSON.stringify(line1) === JSON.stringify(args.tags.filter((t) => t.startsWith('line1/'))) &&
      JSON.stringify(speed) === '["line1/speed"]', JSON.stringify([line1, speed]));
    await page.select('#filter-link', '');
    await page.$eval('#filter-text', (field) => { field.value = ''; field.dispatchEvent(new Event('input')); });

    const writable = await page.$$eval('form.write', (all) => all.map((form) => form.dataset.tag));
    check('a write box for each writable tag only', JSON.stringify(writable) === JSON.stringify(args.writable), writable);
    await page.type('form.write[data-tag="line1/run"] input', '1');
    await page.click('form.write[data-tag="line1/run"] button');
    const result = await page.waitForFunction(() => {
      const text = document.querySelector('form.write[data-tag="line1/run"] .result').textContent;
      return text && text !== 'writing…' ? text : null;
    }, { timeout: 15000 }).then((handle) => handle.jsonValue());
    check('a write through the page shows its result', result === 'written: 1', result);
    await page.waitForFunction(() => document.querySelector('#tags tr[data-tag="line1/run"] .value').textContent === '1',
      { timeout: 10000 });
    await page.$eval('form.write[data-tag="line1/run"] input', (field) => { field.value = ''; });
    await page.type('form.write[data-tag="line1/run"] input', '7');
    await page.click('form.write[data-tag="line1/run"] button');
    const refused = await page.waitForFunction(() => {
      const text = document.querySelector('form.write[data-tag="line1/run"] .result').textContent;
      return text && text.startsWith('Refused') ? text : null;
    }, { timeout: 15000 }).then((handle) => handle.jsonValue());
    check('a refused write shows why', refused.startsWith('Refused: '), refused);

    await step('kill-line2');
    try {
      await page.waitForFunction(() => {
        const state = document.querySelector('#links tr[data-link="line2"] .state').textContent;
        const tags = [...document.querySelectorAll('#tags tr[data-link="line2"]')];
        return state === 'link-down' && tags.length > 0 && tags.every((row) => row.querySelector('.stale-mark'));
      }, { timeout: 20000 });
      check('a killed link shows link-down and stale marks', true);
    } catch (error) {
      check('a killed link shows link-down and stale marks', false, error.message);
    }

    await page.screenshot({ path: path.join(args.screenshots, 'console-1280x800.png') });
    // The same without the empty space below: the README's picture.
    const height = await page.evaluate(() => Math.ceil(document.querySelector('footer').getBoundingClientRect().bottom));
    await page.screenshot({ path: path.join(args.screenshots, 'console-readme.png'), clip: { x: 0, y: 0, width: 1280, height } });
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check('phone width without sideways scrolling', width <= 390, width + ' px');
    await page.screenshot({ path: path.join(args.screenshots, 'console-390x844.png') });

    const plain = await openConsole(browser, args.readonly_url, null, errors);
    const boxes = await plain.$$eval('form.write', (all) => all.length);
    const column = await plain.$eval('th.write-col', (th) => getComputedStyle(th).display);
    check('without a password no write box', boxes === 0 && column === 'none', boxes + ' boxes, column ' + column);
    for (const token of [null, 'forged', args.csrf_of_other]) {
      const headers = { 'Content-Type': 'application/json' };
      if (token) headers['X-CSRF-Token'] = token;
      const answer = await fetch(args.readonly_url + 'api/v1/write', {
        method: 'POST', headers, body: JSON.stringify({ link: 'line1', tag: 'run', value: '0' }) });
      check('a forged write is refused (' + (token ? 'token' : 'no token') + ')', answer.status === 403,
        answer.status + ' ' + (await answer.text()).trim());
    }
    check('no errors in the browser console', errors.length === 0, errors.join(' | '));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
    input.close();
  }
}

main().catch((error) => {
  check('the console check ran to its end', false, error.stack || error);
  process.exitCode = 1;
});
