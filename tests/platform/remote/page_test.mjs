// The remote panel's page in Debian's Chromium against panel_server, a RemotePanel alone:
// the canvas shows the server's framebuffer exactly, taps and keys come back as the right
// transitions once each, viewers see the same, a cut connection comes back with the whole
// picture, a password is asked for where one is set, and what is not the page (another
// site, garbage, a 17th viewer) is refused while the server runs on; the touch view and the
// bar show the state and the rig line the server sends.
//   node page_test.mjs path/to/panel_server      (PLAYWRIGHT_DIR: where playwright-core is)

import {spawn, execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {randomBytes} from 'node:crypto';
import {mkdtempSync, writeFileSync, chmodSync, rmSync} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR || '.', 'node_modules') + '/');
const {chromium} = require('playwright-core');
const serverBinary = process.argv[2];
const scratch = mkdtempSync(path.join(os.tmpdir(), 'glowmasterian-page-'));

// Set-1 codes as panel_server prints them.
const scan = {enter: 28, f1: 59, f11: 87, insert: 82, leftShift: 42, rightShift: 54, x: 45, q: 16,
              digit1: 2, minus: 12, equals: 13, up: 72, numpadEnter: 28};

async function until(what, check, millis = 10000) {
    const end = Date.now() + millis;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 25));
    }
}

// One panel_server: its output lines, commands to it. Every one started is ended at the end,
// whatever the tests did.
const started = [];
process.on('exit', () => { for (const s of started) s.process.kill('SIGKILL'); });
class Server {
    static async start(args = []) {
        const server = new Server();
        started.push(server);
        server.process = spawn(serverBinary, ['--port=0', ...args], {stdio: ['pipe', 'pipe', 'pipe']});
        server.lines = [];
        server.errors = '';
        let partial = '';
        server.process.stdout.on('data', (chunk) => {
            partial += chunk;
            const lines = partial.split('\n');
            partial = lines.pop();
            server.lines.push(...lines);
        });
        server.process.stderr.on('data', (chunk) => { server.errors += chunk; });
        const listening = await until('the server to listen', () => server.lines.find((l) => l.startsWith('listening ')));
        server.port = Number(listening.split(' ')[1]);
        server.url = `http://127.0.0.1:${server.port}/`;
        return server;
    }
    send(line) { this.process.stdin.write(`${line}\n`); }
    mark() { return this.lines.length; }
    keysSince(mark) { return this.lines.slice(mark).filter((l) => l.startsWith('key ')); }
    async ask(command, answer) {
        const from = this.mark();
        this.send(command);
        return until(command, () => this.lines.slice(from).find((l) => l.startsWith(answer)));
    }
    async viewers() { return Number((await this.ask('viewers', 'viewers ')).split(' ')[1]); }
    // The server's picture as RGBA words, to compare with the canvas.
    async picture() {
        const [, palette, pixels] = (await this.ask('dump', 'dump ')).split(' ');
        const colours = [];
        for (let i = 0; i < 16; i++) colours.push(parseInt(palette.slice(6 * i, 6 * i + 6), 16));
        return Array.from(pixels, (digit) => colours[parseInt(digit, 16)]);
    }
    // Ends it; it must end well (a sanitizer's report ends it otherwise).
    async stop() {
        if (this.process.exitCode === null) {
            this.send('leave');
            await until('the server to end', () => this.process.exitCode !== null, 10000);
        }
        assert.equal(this.process.exitCode, 0, `panel_server ended with ${this.process.exitCode}: ${this.errors}`);
    }
}

// The canvas's pixels as 0xRRGGBB, and the first that differs from `expected`.
async function canvasPicture(page) {
    return page.evaluate(() => {
        const canvas = document.getElementById('panel');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const out = new Array(data.length / 4);
        for (let i = 0; i < out.length; i++) out[i] = data[4 * i] << 16 | data[4 * i + 1] << 8 | data[4 * i + 2];
        return out;
    });
}
function firstDifference(got, expected) {
    if (got.length !== expected.length) return `size ${got.length} for ${expected.length}`;
    for (let i = 0; i < got.length; i++) {
        if (got[i] !== expected[i]) {
            const hex = (v) => v.toString(16).padStart(6, '0');
            return `pixel (${i % 640}, ${Math.floor(i / 640)}) is ${hex(got[i])}, the server has ${hex(expected[i])}`;
        }
    }
    return '';
}
async function showsServerPicture(page, server) {
    const expected = await server.picture();
    let difference = '';
    await until('the canvas to show the picture', async () => {
        difference = firstDifference(await canvasPicture(page), expected);
        return difference === '';
    }).catch(() => assert.fail(difference));
}
async function connected(page) {
    await until('the page to connect', () => page.evaluate(() => document.getElementById('status').hidden));
}

// A client of our own, for what no browser page sends.
function rawClient(port, {origin = `http://127.0.0.1:${port}`, token = '', host = `127.0.0.1:${port}`} = {}) {
    return new Promise((resolve) => {
        const socket = net.connect(port, '127.0.0.1');
        const client = {socket, status: 0, closeCode: 0, closeReason: '', ended: false, messages: []};
        let buffer = Buffer.alloc(0);
        let upgraded = false;
        socket.on('data', (chunk) => {
            buffer = Buffer.concat([buffer, chunk]);
            if (!upgraded) {
                const end = buffer.indexOf('\r\n\r\n');
                if (end < 0) return;
                client.status = Number(buffer.toString('latin1', 0, end).split(' ')[1]);
                buffer = buffer.subarray(end + 4);
                upgraded = true;
                resolve(client);
            }
            while (buffer.length >= 2) {
                let length = buffer[1] & 0x7F;
                let at = 2;
                if (length === 126) { length = buffer.readUInt16BE(2); at = 4; }
                else if (length === 127) { length = Number(buffer.readBigUInt64BE(2)); at = 10; }
                if (buffer.length < at + length) return;
                const opcode = buffer[0] & 0x0F;
                const payload = buffer.subarray(at, at + length);
                if (opcode === 8) {
                    client.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
                    client.closeReason = payload.toString('utf8', 2);
                } else {
                    client.messages.push({opcode, payload});
                }
                buffer = buffer.subarray(at + length);
            }
        });
        socket.on('close', () => { client.ended = true; resolve(client); });
        socket.on('error', () => {});
        const protocols = token ? `glowmasterian-panel, token.${token}` : 'glowmasterian-panel';
        socket.write(`GET /panel HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                     `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n` +
                     `Sec-WebSocket-Protocol: ${protocols}\r\nOrigin: ${origin}\r\n\r\n`);
    });
}
// A masked client frame.
function frame(opcode, payload) {
    const mask = randomBytes(4);
    let header;
    if (payload.length < 126) header = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
    else if (payload.length < 65536) { header = Buffer.alloc(4); header[0] = 0x80 | opcode; header[1] = 0xFE; header.writeUInt16BE(payload.length, 2); }
    else { header = Buffer.alloc(10); header[0] = 0x80 | opcode; header[1] = 0xFF; header.writeBigUInt64BE(BigInt(payload.length), 2); }
    const masked = Buffer.from(payload);
    for (let i = 0; i < masked.length; i++) masked[i] ^= mask[i % 4];
    return Buffer.concat([header, mask, masked]);
}
async function tokenFor(server) {
    const answer = await fetch(`${server.url}session`);
    assert.equal(answer.status, 201);
    return (await answer.text()).trim();
}

// A TCP relay between the page and the server, whose connections the test can cut.
function relay(targetPort) {
    const sockets = new Set();
    const listener = net.createServer((inbound) => {
        const outbound = net.connect(targetPort, '127.0.0.1');
        for (const s of [inbound, outbound]) {
            sockets.add(s);
            s.on('error', () => {});
            s.on('close', () => { sockets.delete(s); inbound.destroy(); outbound.destroy(); });
        }
        inbound.pipe(outbound);
        outbound.pipe(inbound);
    });
    return new Promise((resolve) => listener.listen(0, '127.0.0.1', () => resolve({
        port: listener.address().port,
        cut() { for (const s of sockets) s.destroy(); },
        close() { this.cut(); listener.close(); },
    })));
}

const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});
const server = await Server.start();
server.send('picture 3');

async function openPage(url = server.url, options = {}) {
    const context = await browser.newContext({viewport: {width: 1280, height: 800}, ...options});
    const page = await context.newPage();
    // Counts the page's tones: a beep is a square wave oscillator started.
    await page.addInitScript(() => {
        window.tonesStarted = [];
        const create = AudioContext.prototype.createOscillator;
        AudioContext.prototype.createOscillator = function () {
            const oscillator = create.call(this);
            const start = oscillator.start.bind(oscillator);
            oscillator.start = (when) => { window.tonesStarted.push([oscillator.type, oscillator.frequency.value]); start(when); };
            return oscillator;
        };
    });
    await page.goto(url);
    return page;
}

// The panel pixel (x, y) as a point on the page.
async function pointOf(page, x, y) {
    const box = await page.locator('#panel').boundingBox();
    return {x: box.x + (x + 0.5) * box.width / 640, y: box.y + (y + 0.5) * box.height / 350};
}

test('the canvas shows the framebuffer pixel for pixel, whole and in changed areas', async () => {
    const page = await openPage();
    await connected(page);
    await showsServerPicture(page, server);
    for (const [x, y, w, h, colour] of [[0, 0, 1, 1, 15], [100, 95, 8, 7, 10], [639, 349, 1, 1, 12], [3, 200, 301, 17, 9]]) {
        server.send(`fill ${x} ${y} ${w} ${h} ${colour}`);
    }
    await showsServerPicture(page, server);
    server.send('palette 5');
    await showsServerPicture(page, server);
    server.send('palette 0');
    await showsServerPicture(page, server);
    // The largest scale that fits the stage below the bar: a whole one, crisp, where that
    // fills 90 % of it; else the exact fit, smooth where a pixel is under 2 screen pixels.
    const fitOf = () => page.evaluate(() => {
        const canvas = document.getElementById('panel').getBoundingClientRect();
        const stage = document.getElementById('stage').getBoundingClientRect();
        return {width: canvas.width, height: canvas.height, rendering: getComputedStyle(document.getElementById('panel')).imageRendering,
                used: Math.max(canvas.width / stage.width, canvas.height / stage.height),
                inside: canvas.width <= stage.width + 0.5 && canvas.height <= stage.height + 0.5};
    });
    for (const [viewport, width, rendering] of [[{width: 2000, height: 1200}, 1920, 'pixelated'], [{width: 1300, height: 760}, 1280, 'pixelated'],
                                                [{width: 390, height: 844}, 390, 'auto'], [{width: 844, height: 390}, null, 'auto']]) {
        await page.setViewportSize(viewport);
        await until(`the canvas fitted to ${viewport.width} x ${viewport.height}`, async () => {
            const fit = await fitOf();
            return fit.inside && fit.used >= 0.9 && fit.used <= 1.001 && (width === null || Math.abs(fit.width - width) < 0.5) &&
                fit.rendering === rendering;
        }).catch(async () => assert.fail(`${viewport.width} x ${viewport.height}: ${JSON.stringify(await fitOf())}`));
    }
    await page.context().close();
});

test('taps on the panel keys give one down and one up each, however short', async () => {
    const page = await openPage(server.url, {hasTouch: true});
    await connected(page);
    const cases = [
        ['power', 30, 55, [`key ${scan.enter} down`, `key ${scan.enter} up`]],
        ['latch 1', 100, 160, [`key ${scan.f1} down`, `key ${scan.f1} up`]],
        ['P1, an extended key', 460, 85, [`key ${scan.insert} down extended`, `key ${scan.insert} up extended`]],
        ['All Off', 30, 160, [`key ${scan.f11} down`, `key ${scan.f11} up`]],
        ['no key there', 300, 20, []],
    ];
    for (const [name, x, y, expected] of cases) {
        for (const how of ['mouse', 'touch']) {
            const from = server.mark();
            const point = await pointOf(page, x, y);
            if (how === 'mouse') {
                await page.mouse.move(point.x, point.y);
                await page.mouse.down();
                await page.mouse.up();
            } else {
                await page.touchscreen.tap(point.x, point.y);
            }
            // A second tap marks the end: nothing of the first may come after it.
            await page.mouse.move(...Object.values(await pointOf(page, 100, 180)));
            await page.mouse.down();
            await page.mouse.up();
            await until(`${name} by ${how}`, () => server.keysSince(from).includes(`key ${scan.digit1} up`));
            assert.deepEqual(server.keysSince(from).slice(0, -2), expected, `${name} by ${how}`);
        }
    }
    // Held, dragged off the panel and let go there: the up still comes.
    const from = server.mark();
    const power = await pointOf(page, 30, 55);
    await page.mouse.move(power.x, power.y);
    await page.mouse.down();
    await page.mouse.move(5, 790);
    await page.mouse.up();
    await until('the up after a drag', () => server.keysSince(from).length === 2);
    assert.deepEqual(server.keysSince(from), [`key ${scan.enter} down`, `key ${scan.enter} up`]);
    await page.context().close();
});

test('keys of the keyboard send the scan codes the window sends, repeats as further downs', async () => {
    const page = await openPage();
    await connected(page);
    const cases = [
        ['Enter', [`key ${scan.enter} down`, `key ${scan.enter} up`]],
        ['ShiftLeft', [`key ${scan.leftShift} down`, `key ${scan.leftShift} up`]],
        ['ShiftRight', [`key ${scan.rightShift} down`, `key ${scan.rightShift} up`]],
        ['Insert', [`key ${scan.insert} down extended`, `key ${scan.insert} up extended`]],
        ['NumpadEnter', [`key ${scan.numpadEnter} down extended`, `key ${scan.numpadEnter} up extended`]],
        ['ArrowUp', [`key ${scan.up} down extended`, `key ${scan.up} up extended`]],
        ['KeyQ', [`key ${scan.q} down`, `key ${scan.q} up`]],
        ['Minus', [`key ${scan.minus} down`, `key ${scan.minus} up`]],
        ['Equal', [`key ${scan.equals} down`, `key ${scan.equals} up`]],
        ['F1', [`key ${scan.f1} down`, `key ${scan.f1} up`]],
    ];
    for (const [code, expected] of cases) {
        const from = server.mark();
        await page.keyboard.press(code);
        await until(code, () => server.keysSince(from).length >= expected.length);
        assert.deepEqual(server.keysSince(from), expected, code);
    }
    const from = server.mark();
    await page.keyboard.down('KeyX');
    await page.keyboard.down('KeyX'); // held: the browser repeats it
    await page.keyboard.up('KeyX');
    await until('the repeated X', () => server.keysSince(from).length >= 3);
    assert.deepEqual(server.keysSince(from), [`key ${scan.x} down`, `key ${scan.x} down`, `key ${scan.x} up`]);
    await page.context().close();
});

test('two viewers see the same picture, and each hears the beep', async (t) => {
    const [one, two] = [await openPage(), await openPage()];
    t.after(() => Promise.all([one.context().close(), two.context().close()]));
    await connected(one);
    await connected(two);
    assert.equal(await server.viewers(), 2);
    server.send('fill 200 100 50 30 14');
    await showsServerPicture(one, server);
    await showsServerPicture(two, server);
    server.send('beep');
    for (const page of [one, two]) {
        await until('a tone', () => page.evaluate(() => window.tonesStarted.length === 1));
        assert.deepEqual(await page.evaluate(() => window.tonesStarted[0]), ['square', 880]);
    }
    await one.context().close();
    await two.context().close();
    await until('the viewers to go', async () => (await server.viewers()) === 0);
});

test('the touch view and the bar show the newest state and rig line, also to a viewer who comes later', async (t) => {
    const one = await openPage(server.url, {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, hasTouch: true, isMobile: true});
    t.after(() => one.context().close());
    await connected(one);
    assert.equal(await one.evaluate(() => !document.getElementById('touch').hidden), true, 'a phone opens in the touch view');
    const heard = async () => Number((await server.ask('viewers-heard', 'viewers-heard ')).split(' ')[1]);
    await until('the viewer counted', async () => (await heard()) === 1);
    // power, latched 1 and 3, selected 2, lit 1 and 3, no flash, Auto, no program, 57, forward, Sync
    server.send('state 1 5 2 5 0 2 0 57 1 1');
    server.send('rig lamps: ppdev /dev/parport0 lost, retrying · Line: audio, 122 BPM · 1 viewer');
    const shown = (page) => page.evaluate(() => ({
        pressed: Array.from(document.querySelectorAll('#touch button[aria-pressed="true"]')).map((b) => b.dataset.key).sort(),
        lit: Array.from(document.querySelectorAll('#touch .lamp.lit')).map((l) => l.closest('.channel').dataset.channel),
        speed: document.getElementById('speed-shown').textContent,
        bar: document.getElementById('rig').textContent,
        title: document.title}));
    const expected = {pressed: ['Digit2', 'Enter', 'F1', 'F3', 'KeyK', 'KeyX', 'ShiftRight'], lit: ['1', '3'], speed: '57',
                      bar: 'lamps: ppdev /dev/parport0 lost, retrying · Line: audio, 122 BPM · 1 viewer',
                      title: 'GLOWMASTERIAN — lamps: ppdev /dev/parport0 lost, retrying · Line: audio, 122 BPM · 1 viewer'};
    await until('the state shown', async () => JSON.stringify(await shown(one)) === JSON.stringify(expected))
        .catch(async () => assert.fail(JSON.stringify(await shown(one))));
    const two = await openPage(server.url, {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, hasTouch: true, isMobile: true});
    t.after(() => two.context().close());
    await connected(two);
    await until('the state shown to the second', async () => JSON.stringify(await shown(two)) === JSON.stringify(expected))
        .catch(async () => assert.fail(JSON.stringify(await shown(two))));
    await until('two viewers counted', async () => (await heard()) === 2);
    // The power off: direction and trigger are dark, as on the panel.
    server.send('state 0 5 2 5 0 0 0 57 1 1');
    await until('the power off shown', async () => (await shown(one)).pressed.join() === 'Digit2,F1,F3');
    await one.context().close();
    await two.context().close();
    await until('the viewers to go', async () => (await server.viewers()) === 0);
    await until('the departures counted', async () => (await heard()) === 0);
});

test('a cut connection comes back by itself with the whole picture, and its held key is let go', async () => {
    const cable = await relay(server.port);
    const page = await openPage(`http://127.0.0.1:${cable.port}/`);
    await connected(page);
    await showsServerPicture(page, server);
    const from = server.mark();
    await page.keyboard.down('ShiftLeft');
    await until('Shift down', () => server.keysSince(from).length === 1);
    cable.cut();
    // The page cannot tell the server; the server lets the key go when the viewer is gone.
    await until('Shift let go', () => server.keysSince(from).includes(`key ${scan.leftShift} up`));
    server.send('picture 9');
    server.send('fill 10 10 30 30 4');
    await connected(page);
    await showsServerPicture(page, server);
    await page.keyboard.up('ShiftLeft');
    cable.close();
    await page.context().close();
});

test('what is not the page is refused, and the server runs on', async () => {
    await until('the viewers of the tests before to go', async () => (await server.viewers()) === 0);
    const token = await tokenFor(server);
    const refusals = [
        ['another site', {origin: 'http://evil.example', token}],
        ['no token', {}],
        ['a token made up', {token: 'ab'.repeat(32)}],
        ['a name pointed at this machine', {origin: 'http://evil.example:1', host: 'evil.example:1', token}],
    ];
    for (const [name, options] of refusals) {
        const client = await rawClient(server.port, options);
        assert.notEqual(client.status, 101, name);
        client.socket.destroy();
    }
    const closes = [
        ['an unknown message', frame(2, Buffer.from([0x7E])), 1007],
        ['a key message cut short', frame(2, Buffer.from([0x01, 0x1C])), 1007],
        ['a message of a megabyte', frame(2, Buffer.alloc(1 << 20, 1)), 1009],
        ['a text message', frame(1, Buffer.from('hello')), 1003],
    ];
    for (const [name, bytes, code] of closes) {
        const client = await rawClient(server.port, {token});
        assert.equal(client.status, 101, name);
        client.socket.write(bytes);
        await until(`${name} closed`, () => client.closeCode !== 0 || client.ended);
        assert.equal(client.closeCode, code, name);
        assert.notEqual(client.closeReason, '', name);
        client.socket.destroy();
    }
    // Bytes that are no WebSocket frame at all: the connection goes, nothing else.
    const garbage = await rawClient(server.port, {token});
    garbage.socket.write(Buffer.from('GET / HTTP/1.1\r\n\r\n\x00\xff\xfe'));
    await until('garbage closed', () => garbage.ended);
    // Sixteen viewers, and the seventeenth told why not.
    const viewers = [];
    for (let i = 0; i < 16; i++) viewers.push(await rawClient(server.port, {token}));
    await until('sixteen viewers', async () => (await server.viewers()) === 16);
    const seventeenth = await rawClient(server.port, {token});
    await until('the seventeenth closed', () => seventeenth.closeCode !== 0);
    assert.equal(seventeenth.closeCode, 1013);
    assert.match(seventeenth.closeReason, /16 viewers/);
    for (const viewer of [...viewers, seventeenth]) viewer.socket.destroy();
    await until('the viewers to go', async () => (await server.viewers()) === 0);
    // Still serving.
    const page = await openPage();
    await connected(page);
    server.send('fill 300 300 20 20 2');
    await showsServerPicture(page, server);
    await page.context().close();
    assert.equal(server.process.exitCode, null);
});

test('a stalled viewer holds up no one and is sent the newest picture when it reads again', async () => {
    const token = await tokenFor(server);
    const stalled = await rawClient(server.port, {token});
    stalled.socket.pause();
    const page = await openPage();
    await connected(page);
    for (let i = 0; i < 200; i++) server.send(`picture ${i}`);
    await showsServerPicture(page, server);
    stalled.socket.resume();
    stalled.socket.destroy();
    await page.context().close();
});

// A password file for "lamps on", as the README says to make one.
function passwordFile() {
    const file = path.join(scratch, 'password');
    writeFileSync(file, execFileSync('mkpasswd', ['-m', 'yescrypt', 'lamps on']));
    chmodSync(file, 0o600);
    return file;
}

test('a panel with a password asks for it once, and a wrong one opens nothing', async () => {
    const guarded = await Server.start([`--password-file=${passwordFile()}`]);
    guarded.send('picture 7');
    const page = await openPage(guarded.url);
    await until('the password prompt', () => page.locator('#login').isVisible());
    await page.fill('#password', 'lamps off');
    await page.click('#login button');
    await until('the refusal', async () => (await page.textContent('#login-problem')) === 'Wrong password.');
    assert.equal(await guarded.viewers(), 0);
    // A token of the open panel is worth nothing here.
    const client = await rawClient(guarded.port, {token: await tokenFor(server)});
    assert.notEqual(client.status, 101);
    client.socket.destroy();
    await new Promise((resolve) => setTimeout(resolve, 1100)); // a wrong password's pause
    await page.fill('#password', 'lamps on');
    await page.click('#login button');
    await connected(page);
    await showsServerPicture(page, guarded);
    await page.reload();
    await connected(page);
    assert.equal(await page.locator('#login').isVisible(), false);
    await page.context().close();
    await guarded.stop();
});

test('it listens on the loopback only, and says why when it cannot listen', async () => {
    const listening = execFileSync('ss', ['-Htln', `sport = :${server.port}`]).toString().trim().split('\n');
    assert.ok(listening.length >= 1 && listening[0] !== '');
    for (const line of listening) assert.match(line.split(/\s+/)[3], /^127\.0\.0\.1:/, line);
    const notACertificate = path.join(scratch, 'not-a-certificate.pem');
    writeFileSync(notACertificate, 'hello\n');
    const cases = [
        ['the port in use', [`--port=${server.port}`], /cannot listen on 127\.0\.0\.1:\d+ for the remote panel: Address already in use/],
        ['an address not of this machine', ['--address=192.0.2.1', `--password-file=${passwordFile()}`],
         /cannot listen on 192\.0\.2\.1:0 for the remote panel: Cannot assign requested address/],
        ['no address at all', ['--address=lamp.example', `--password-file=${passwordFile()}`], /lamp\.example is not an IPv4 or IPv6 address/],
        ['every address without a password', ['--address=0.0.0.0'], /listens beyond this machine \(0\.0\.0\.0:0\) only with a password/],
        ['a certificate that is none', [`--tls=${notACertificate},${notACertificate}`], /cannot use the certificate .*not-a-certificate\.pem: /],
    ];
    for (const [name, args, said] of cases) {
        let status = 0;
        let errors = '';
        try {
            execFileSync(serverBinary, args, {input: '', stdio: ['pipe', 'pipe', 'pipe']});
        } catch (e) {
            status = e.status;
            errors = e.stderr.toString();
        }
        assert.equal(status, 1, name);
        assert.match(errors, said, name);
        assert.equal(errors.trim().split('\n').length, 1, `${name}: one line`);
    }
});

test('over TLS the page and its WebSocket work as over plain HTTP', async () => {
    const key = path.join(scratch, 'key.pem');
    const certificate = path.join(scratch, 'certificate.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', certificate,
                             '-days', '1', '-subj', '/CN=127.0.0.1'], {stdio: 'ignore'});
    const secure = await Server.start([`--tls=${certificate},${key}`]);
    secure.send('picture 11');
    const page = await openPage(`https://127.0.0.1:${secure.port}/`, {ignoreHTTPSErrors: true});
    await connected(page);
    await showsServerPicture(page, secure);
    const from = secure.mark();
    await page.keyboard.press('Enter');
    await until('Enter over TLS', () => secure.keysSince(from).length === 2);
    await page.context().close();
    await secure.stop();
});

test.after(async () => {
    await server.stop();
    for (const s of started) s.process.kill('SIGKILL');
    await browser.close();
    rmSync(scratch, {recursive: true, force: true});
});
