// The remote page with one of its script files lost on the way: it says to reload instead of
// standing at "Connecting…" for good. One line: "ok" or what failed.
//   node remote_page_files.mjs URL      (PLAYWRIGHT_DIR: where playwright-core is)

import {createRequire} from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR || '.', 'node_modules') + '/');
const {chromium} = require('playwright-core');
const url = process.argv[2];

// The file lost, and the words the page shows in its status then.
const cases = [['key_codes.js', 'Part of the page did not load: reload it.'],
               ['touch_view.js', 'Part of the page did not load: reload it.'],
               ['panel.js', 'Connecting… If this stays, reload the page.']];
const problems = [];
const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});
try {
    for (const [lost, words] of cases) {
        const context = await browser.newContext();
        const page = await context.newPage();
        await page.route(`**/${lost}`, (route) => route.abort());
        await page.goto(url);
        try {
            await page.locator('#status').filter({hasText: words}).waitFor({state: 'visible', timeout: 20000});
            // Hidden words count as text: the reload hint must be seen, not merely be there.
            if (lost === 'panel.js') await page.waitForFunction(
                () => getComputedStyle(document.getElementById('stuck')).visibility === 'visible', null, {timeout: 20000});
        } catch {
            problems.push(`${lost} lost: the status says '${await page.locator('#status').innerText()}'`);
        }
        await context.close();
    }
    // With every file there, the hint never shows.
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('status').hidden, null, {timeout: 15000})
        .catch(() => problems.push('with every file: the page did not connect'));
    await context.close();
} finally {
    await browser.close();
}
console.log(problems.length ? problems.join('; ') : 'ok');
