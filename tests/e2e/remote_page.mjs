// The remote panel's page in Debian's Chromium, worked line by line from standard input for
// the end-to-end tests' shell scripts; one answer line each: "ok" or "error WHY".
//   node remote_page.mjs URL [WIDTHxHEIGHT@RATIO]   (PLAYWRIGHT_DIR: where playwright-core is)
// With a size, the page is a phone's or a tablet's: that viewport and pixel ratio, touch.
// E2E_PAGE_PASSWORD: the password the page is given when it asks for one.
// Commands:
//   connected            waits until the page shows a picture (and asks for no password)
//   tap X Y              a mouse click on panel pixel (X, Y): down, then up at once
//   touch X Y            a finger's tap there
//   press CODE           a key of the keyboard by KeyboardEvent.code, down and up
//   view touch|panel     switches to that view with the button at the top, when not in it
//   button CODE          a finger's tap on the touch view's button of that key (its code)
//   shows CODE yes|no    waits until that button shows its key's state on or off
//   lamps BITS           waits until the touch view's lamps are these (channel n bit n-1)
//   canvas FILE          writes the canvas as raw RGB, 3 bytes a pixel, row by row
//   quit

import {createRequire} from 'node:module';
import {writeFileSync} from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR || '.', 'node_modules') + '/');
const {chromium} = require('playwright-core');

const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
const size = /^(\d+)x(\d+)@(\d+(?:\.\d+)?)$/.exec(process.argv[3] || '');
const context = await browser.newContext(size
    ? {viewport: {width: Number(size[1]), height: Number(size[2])}, deviceScaleFactor: Number(size[3]), hasTouch: true, isMobile: true}
    : {viewport: {width: 1300, height: 720}, hasTouch: true});
const page = await context.newPage();
await page.goto(process.argv[2]);
if (process.env.E2E_PAGE_PASSWORD) {
    await page.locator('#password').fill(process.env.E2E_PAGE_PASSWORD, {timeout: 15000});
    await page.locator('#login button[type="submit"]').click();
}

async function pointOf(x, y) {
    const box = await page.locator('#panel').boundingBox();
    return {x: box.x + (x + 0.5) * box.width / 640, y: box.y + (y + 0.5) * box.height / 350};
}

const commands = {
    async connected() {
        await page.waitForFunction(() => document.getElementById('status').hidden && document.getElementById('login').hidden,
                                   null, {timeout: 15000});
    },
    async tap(x, y) {
        const point = await pointOf(Number(x), Number(y));
        await page.mouse.move(point.x, point.y);
        await page.mouse.down();
        await page.mouse.up();
    },
    async touch(x, y) {
        const point = await pointOf(Number(x), Number(y));
        await page.touchscreen.tap(point.x, point.y);
    },
    async press(code) { await page.keyboard.press(code); },
    async view(which) {
        const touch = () => page.evaluate(() => !document.getElementById('touch').hidden);
        if ((await touch()) !== (which === 'touch')) await page.locator('#switch-view').tap();
        if ((await touch()) !== (which === 'touch')) throw new Error(`not in the ${which} view`);
    },
    async shows(code, on) {
        await page.waitForFunction(([c, want]) => document.querySelector(`#touch button[data-key="${c}"]`).getAttribute('aria-pressed') === want,
                                   [code, on === 'yes' ? 'true' : 'false'], {timeout: 5000});
    },
    async lamps(bits) {
        await page.waitForFunction((want) => Array.from(document.querySelectorAll('#touch .lamp'))
            .reduce((sum, lamp, i) => sum | (lamp.classList.contains('lit') ? 1 << i : 0), 0) === want, Number(bits), {timeout: 5000});
    },
    async button(code) {
        const box = await page.locator(`#touch button[data-key="${code}"]`).boundingBox();
        if (!box) throw new Error(`no button ${code} shows`);
        await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    },
    async canvas(file) {
        const base64 = await page.evaluate(() => {
            const canvas = document.getElementById('panel');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const rgb = new Uint8Array(data.length / 4 * 3);
            for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
                rgb[j] = data[i];
                rgb[j + 1] = data[i + 1];
                rgb[j + 2] = data[i + 2];
            }
            let text = '';
            for (let i = 0; i < rgb.length; i += 8192) text += String.fromCharCode(...rgb.subarray(i, i + 8192));
            return btoa(text);
        });
        writeFileSync(file, Buffer.from(base64, 'base64'));
    },
};

const lines = readline.createInterface({input: process.stdin});
for await (const line of lines) {
    const [name, ...args] = line.trim().split(/\s+/);
    if (name === 'quit') break;
    try {
        if (!commands[name]) throw new Error(`no command ${name}`);
        await commands[name](...args);
        console.log('ok');
    } catch (e) {
        console.log(`error ${String(e.message).split('\n')[0]}`);
    }
}
await browser.close();
