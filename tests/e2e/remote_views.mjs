// The remote page's two views at the sizes of a phone, a tablet and a PC, each way up:
// the panel uses at least 90 % of the width or the height it has, and in the touch view every
// button is at least 48 x 48 CSS px, inside the view and overlapping no other, and the
// controls' state shows. Screenshots of both views go to OUT. One line: "ok" or what failed.
//   node remote_views.mjs URL OUT      (PLAYWRIGHT_DIR: where playwright-core is)

import {createRequire} from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR || '.', 'node_modules') + '/');
const {chromium} = require('playwright-core');
const [url, out] = process.argv.slice(2);

// width, height, pixel ratio, a touch screen, the view it opens in
const sizes = [[390, 844, 3, true, 'touch'], [844, 390, 3, true, 'touch'], [768, 1024, 2, true, 'touch'],
               [1024, 768, 2, true, 'panel'], [1920, 1080, 1, false, 'panel']];
const problems = [];
const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
try {
    for (const [width, height, ratio, touch, opens] of sizes) {
        const name = `${width}x${height}`;
        const context = await browser.newContext({viewport: {width, height}, deviceScaleFactor: ratio, hasTouch: touch, isMobile: touch});
        const page = await context.newPage();
        await page.goto(url);
        await page.waitForFunction(() => document.getElementById('status').hidden, null, {timeout: 15000});
        const inTouch = () => page.evaluate(() => !document.getElementById('touch').hidden);
        if ((await inTouch() ? 'touch' : 'panel') !== opens) problems.push(`${name}: did not open in the ${opens} view`);
        const switchTo = async (view) => {
            if ((await inTouch()) !== (view === 'touch')) await page.locator('#switch-view').click();
        };

        await switchTo('panel');
        await page.waitForFunction(() => {
            const canvas = document.getElementById('panel').getBoundingClientRect();
            const stage = document.getElementById('stage').getBoundingClientRect();
            return canvas.width > 0 && canvas.width <= stage.width + 0.5 && canvas.height <= stage.height + 0.5;
        }, null, {timeout: 5000}).catch(() => problems.push(`${name}: the panel does not fit its stage`));
        const fit = await page.evaluate(() => {
            const canvas = document.getElementById('panel').getBoundingClientRect();
            const stage = document.getElementById('stage').getBoundingClientRect();
            return Math.max(canvas.width / stage.width, canvas.height / stage.height);
        });
        if (fit < 0.9) problems.push(`${name}: the panel uses ${(fit * 100).toFixed(1)} % of its stage`);
        await page.screenshot({path: path.join(out, `${name}-panel.png`)});

        await switchTo('touch');
        // The state of the start: power off, speed 100 from the settings of the test.
        await page.waitForFunction(() => document.getElementById('speed-shown').textContent === '100', null, {timeout: 5000})
            .catch(() => problems.push(`${name}: the touch view shows no speed`));
        const boxes = await page.evaluate(() => {
            const view = document.getElementById('touch').getBoundingClientRect();
            return {view: {x: view.x, y: view.y, right: view.right, bottom: view.bottom},
                    buttons: Array.from(document.querySelectorAll('#touch button')).map((b) => {
                        const r = b.getBoundingClientRect();
                        return {key: b.dataset.key, x: r.x, y: r.y, width: r.width, height: r.height};
                    })};
        });
        if (boxes.buttons.length !== 44) problems.push(`${name}: ${boxes.buttons.length} buttons, not 44`);
        for (const b of boxes.buttons) {
            if (b.width < 48 || b.height < 48) problems.push(`${name}: ${b.key} is ${b.width} x ${b.height}`);
            if (b.x < boxes.view.x - 0.5 || b.x + b.width > boxes.view.right + 0.5) problems.push(`${name}: ${b.key} is outside the view`);
        }
        for (let i = 0; i < boxes.buttons.length; i++) {
            for (let j = i + 1; j < boxes.buttons.length; j++) {
                const [a, b] = [boxes.buttons[i], boxes.buttons[j]];
                const apart = a.x + a.width <= b.x + 0.5 || b.x + b.width <= a.x + 0.5 || a.y + a.height <= b.y + 0.5 || b.y + b.height <= a.y + 0.5;
                if (!apart) problems.push(`${name}: ${a.key} and ${b.key} overlap`);
            }
        }
        // Every button shows without scrolling: a show is no time to look for one.
        const hidden = boxes.buttons.filter((b) => b.y + b.height > boxes.view.bottom + 0.5);
        if (hidden.length > 0) problems.push(`${name}: ${hidden.map((b) => b.key).join(' ')} below the view`);
        await page.screenshot({path: path.join(out, `${name}-touch.png`)});
        await context.close();
    }
} finally {
    await browser.close();
}
console.log(problems.length === 0 ? 'ok' : problems.join('; '));
