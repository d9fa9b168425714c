// The remote panel's figures, on a running controller (bench/remote_panel starts it): keys
// from the page to the port, lamp changes at the port to pixels in the page, bytes to one
// viewer in Auto, the controller's CPU and its step rhythm with 16 viewers and with none.
// One tab-separated row per figure on standard output: figure, value, goal, verdict.
//   node remote_panel.mjs URL TRACE PID     (PLAYWRIGHT_DIR: where playwright-core is)

import {createRequire} from 'node:module';
import {randomBytes} from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR || '.', 'node_modules') + '/');
const {chromium} = require('playwright-core');
const [url, tracePath, pid] = process.argv.slice(2);
const keyPresses = Number(process.env.REMOTE_KEY_PRESSES || 200);
const seconds = Number(process.env.REMOTE_SECONDS || 10);
const stepMicros = 100000; // Auto at speed 100 with the default settings
const nowMs = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const note = (text) => process.stderr.write(`remote_panel: ${text}\n`);

// The trace's lines as they appear, each with the moment it was read.
const trace = {lines: [], offset: fs.statSync(tracePath).size, partial: ''};
const traceFd = fs.openSync(tracePath, 'r');
function readTrace() {
    const buffer = Buffer.alloc(65536);
    for (;;) {
        const got = fs.readSync(traceFd, buffer, 0, buffer.length, trace.offset);
        if (got <= 0) return;
        trace.offset += got;
        const seen = nowMs();
        const text = trace.partial + buffer.toString('latin1', 0, got);
        const lines = text.split('\n');
        trace.partial = lines.pop();
        for (const line of lines) trace.lines.push({seen, fields: line.split(' ')});
    }
}
fs.watch(tracePath, readTrace);
setInterval(readTrace, 1);
// When the program wrote a trace line, on the monotonic clock: the trace counts microseconds
// from the program's start, and the smallest gap between a line's reading and its own time is
// that start (a little late, so the figures err long). The bench reads the file when it can;
// the line says when the port was written.
function writtenAt(line) {
    let start = Infinity;
    for (const l of trace.lines) start = Math.min(start, l.seen - Number(l.fields[0]) / 1000);
    return start + Number(line.fields[0]) / 1000;
}

function percentile(values, p) {
    if (values.length === 0) return NaN;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(p / 100 * sorted.length) - 1))];
}
function row(figure, value, unit, goal) {
    const shown = Number.isFinite(value) ? value.toFixed(3) : 'nan';
    const verdict = goal === undefined ? '-' : (value < goal ? 'ok' : 'MISS');
    console.log([figure, `${shown} ${unit}`, goal === undefined ? '' : `< ${goal} ${unit}`, verdict].join('\t'));
}

// Nanoseconds the controller's threads have run, all of them.
function cpuNanos() {
    let total = 0;
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        try { total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]); } catch (e) { /* gone */ }
    }
    return total;
}
async function cpuPercentOver(ms) {
    const cpu0 = cpuNanos();
    const t0 = nowMs();
    await sleep(ms);
    return 100 * (cpuNanos() - cpu0) / 1e6 / (nowMs() - t0);
}
// Lateness of each step (lamp on to the next lamp on) against 100 ms, from trace lines.
function stepLateness(fromLine, toLine) {
    const ons = trace.lines.slice(fromLine, toLine)
        .filter((l) => l.fields[1] === 'out' && l.fields[3] !== '0').map((l) => Number(l.fields[0]));
    const late = [];
    for (let i = 1; i < ons.length; i++) late.push((ons[i] - ons[i - 1] - stepMicros) / 1000);
    return late;
}

const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
async function openViewer({watched = false} = {}) {
    const page = await browser.newPage({viewport: {width: 1300, height: 720}});
    if (watched) {
        page.draws = [];
        await page.exposeFunction('panelDrawn', (x, y, w, h) => page.draws.push({seen: nowMs(), x, y, w, h}));
        await page.addInitScript(() => {
            const put = CanvasRenderingContext2D.prototype.putImageData;
            CanvasRenderingContext2D.prototype.putImageData = function (...args) {
                put.apply(this, args);
                window.panelDrawn(args[3], args[4], args[5], args[6]);
            };
            window.bytesReceived = 0;
            const Original = window.WebSocket;
            window.WebSocket = function (...args) {
                const socket = new Original(...args);
                socket.addEventListener('message', (event) => {
                    window.bytesReceived += typeof event.data === 'string' ? event.data.length : event.data.byteLength;
                });
                return socket;
            };
            window.WebSocket.prototype = Original.prototype;
            for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) window.WebSocket[name] = Original[name];
        });
    }
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('status').hidden, null, {timeout: 20000});
    return page;
}

// Presses with `down()` after a short, uneven pause, waits up to a second for the port write
// it makes, then releases with `up()`: {pressed, from, write}, write undefined when none came.
// Waited for without spinning: a busy bench would take the CPU the server and the controller
// need on a machine of two cores.
async function timedPress(down, up) {
    await sleep(30 + Math.random() * 50);
    readTrace();
    const from = trace.lines.length;
    const pressed = nowMs();
    await down();
    const end = pressed + 1000;
    let write;
    while (!(write = trace.lines.slice(from).find((l) => l.fields[1] === 'out')) && nowMs() < end) await sleep(1);
    await up();
    return {pressed, from, write};
}

const page = await openViewer({watched: true});
await page.keyboard.press('Enter');
await sleep(500);

note(`${keyPresses} presses of F1 in the key loop, through Chromium`);
const browserWrites = [];
for (let i = 0; i < keyPresses; i++) {
    const {pressed, write} = await timedPress(() => page.keyboard.down('F1'), () => page.keyboard.up('F1'));
    if (write) browserWrites.push({pressed, write});
}

// The page's own key messages, sent on a WebSocket of the bench's: from the message leaving
// to the port write, without the browser's input pipeline (which playwright's dispatch adds).
note(`${keyPresses} presses of F1 in the key loop, as the page's messages`);
const token = (await (await fetch(new URL('session', url))).text()).trim();
const socket = await new Promise((resolve, reject) => {
    const {hostname, port, host} = new URL(url);
    const client = net.connect(Number(port), hostname);
    client.setNoDelay(true);
    client.on('error', reject);
    client.once('data', (answer) => (answer.toString('latin1').startsWith('HTTP/1.1 101') ? resolve(client) : reject(new Error('no upgrade'))));
    client.on('data', () => {}); // pictures, read and dropped
    client.write(`GET /panel HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                 `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n` +
                 `Sec-WebSocket-Protocol: glowmasterian-panel, token.${token}\r\nOrigin: http://${host}\r\n\r\n`);
});
const keyFrame = (down) => {
    const mask = randomBytes(4);
    const payload = Buffer.from([0x01, 0x3B, down ? 0x02 : 0x00]);
    for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
    return Buffer.concat([Buffer.from([0x82, 0x80 | 3]), mask, payload]);
};
const keyWrites = [];
const controllerPart = [];
for (let i = 0; i < keyPresses; i++) {
    const {pressed, from, write} = await timedPress(() => socket.write(keyFrame(true)), () => socket.write(keyFrame(false)));
    if (write) {
        keyWrites.push({pressed, write});
        const key = trace.lines.slice(from).find((l) => l.fields[1] === 'key' && l.fields[2] === '59');
        if (key) controllerPart.push((Number(write.fields[0]) - Number(key.fields[0])) / 1000);
    }
}
socket.destroy();
const keyLatency = keyWrites.map(({pressed, write}) => writtenAt(write) - pressed);
const browserLatency = browserWrites.map(({pressed, write}) => writtenAt(write) - pressed);
const keySeen = keyWrites.map(({pressed, write}) => write.seen - pressed);
row(`key in the page to its port write, F1 in the key loop (${keyLatency.length} of ${keyPresses}): p99`, percentile(keyLatency, 99), 'ms', 5);
row('  the same: median', percentile(keyLatency, 50), 'ms');
row('  the same, to the moment the bench read the write in the trace file: p99', percentile(keySeen, 99), 'ms');
row('  of it the controller\'s (its trace: key taken to port write): p99', percentile(controllerPart, 99), 'ms');
row('  the same, through Chromium (key dispatched by playwright): p99', percentile(browserLatency, 99), 'ms');
row('  the same, through Chromium: median', percentile(browserLatency, 50), 'ms');

note('Auto at speed 100 over channels 1-8, one viewer');
for (const code of ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'KeyX']) {
    await page.keyboard.press(code);
    await sleep(40);
}
await sleep(1000);
readTrace();
const autoFrom = trace.lines.length;
const drawsFrom = page.draws.length;
const bytes0 = await page.evaluate(() => window.bytesReceived);
const t0 = nowMs();
await sleep(seconds * 1000);
const bytes1 = await page.evaluate(() => window.bytesReceived);
const t1 = nowMs();
readTrace();
// Each lamp lit at the port, to the first drawing after it that covers its indicator.
const indicator = (n) => ({x: 40 * n + 71, y: 95});
const lampLatency = [];
const draws = page.draws.slice(drawsFrom);
for (const line of trace.lines.slice(autoFrom)) {
    if (line.fields[1] !== 'out' || line.fields[3] === '0') continue;
    const n = Math.log2(Number(line.fields[3])) + 1;
    if (!Number.isInteger(n)) continue;
    const {x, y} = indicator(n);
    const draw = draws.find((d) => d.seen >= line.seen && x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h);
    if (draw) lampLatency.push(draw.seen - line.seen);
}
row(`lamp lit at the port to its pixels drawn in the page (${lampLatency.length} steps): p99`, percentile(lampLatency, 99), 'ms', 20);
row('  the same: median', percentile(lampLatency, 50), 'ms');
row('bytes a second to one viewer, Auto at speed 100', (bytes1 - bytes0) / ((t1 - t0) / 1000) / 1000, 'kB/s', 20);
await page.close();

note('no viewer');
await sleep(2000);
readTrace();
let from = trace.lines.length;
const cpuNone = await cpuPercentOver(seconds * 1000);
readTrace();
const lateNone = stepLateness(from, trace.lines.length);

note('16 viewers');
const viewers = [];
for (let i = 0; i < 16; i++) viewers.push(await openViewer());
await sleep(2000);
readTrace();
from = trace.lines.length;
const cpuSixteen = await cpuPercentOver(seconds * 1000);
readTrace();
const lateSixteen = stepLateness(from, trace.lines.length);
row('CPU of the controller, Auto at speed 100: no viewer', cpuNone, '% of a core');
row('  16 viewers', cpuSixteen, '% of a core');
row('  16 viewers over none', cpuSixteen - cpuNone, '% of a core', 1);
row(`step rhythm, lamp on to lamp on, p99 late: no viewer (${lateNone.length} steps)`, percentile(lateNone, 99), 'ms');
row(`  16 viewers (${lateSixteen.length} steps)`, percentile(lateSixteen, 99), 'ms');
row('  16 viewers over none', percentile(lateSixteen, 99) - percentile(lateNone, 99), 'ms', 0.5);
for (const viewer of viewers) await viewer.close();
await browser.close();
process.exit(0);
