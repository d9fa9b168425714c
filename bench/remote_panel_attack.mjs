// The remote panel against a hostile network, on a running controller with a password
// (bench/remote_panel starts it): the operator's page load in Chromium while an attacker holds
// 130 idle and 130 slow connections, the passwords judged a second for one guessing address,
// and the operator's login beside it. The attacker is the tests' own (tests/e2e/remote_attack.py),
// from other loopback addresses than the operator's 127.0.0.1.
// One tab-separated row per figure on standard output: figure, value, goal, verdict.
//   node remote_panel_attack.mjs URL PASSWORD ATTACKER    (PLAYWRIGHT_DIR: where playwright-core is)

import {createRequire} from 'node:module';
import {spawn} from 'node:child_process';
import path from 'node:path';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR || '.', 'node_modules') + '/');
const {chromium} = require('playwright-core');
const [url, password, attacker] = process.argv.slice(2);
const port = new URL(url).port;
const loads = Number(process.env.REMOTE_PAGE_LOADS || 20);
const seconds = Number(process.env.REMOTE_SECONDS || 10);
const nowMs = () => Number(process.hrtime.bigint()) / 1e6;
const note = (text) => process.stderr.write(`remote_panel: ${text}\n`);

function percentile(values, p) {
    if (values.length === 0) return NaN;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(p / 100 * sorted.length) - 1))];
}
function row(figure, shown, goal, ok) {
    console.log([figure, shown, goal, goal === '' ? '-' : (ok ? 'ok' : 'MISS')].join('\t'));
}

// remote_attack.py with these arguments; resolves with its output once `ready` shows in it
// (or once it ends), and gives a way to end it.
function attack(args, ready) {
    const child = spawn('/usr/bin/python3', [attacker, port, ...args], {
        stdio: ['ignore', 'pipe', 'inherit'],
        env: {...process.env, ATTACK_TLS: url.startsWith('https') ? '1' : '0'},
    });
    let output = '';
    const ended = new Promise((resolve) => child.on('close', () => resolve(output)));
    const started = new Promise((resolve) => {
        child.stdout.on('data', (chunk) => {
            output += chunk;
            if (ready && output.includes(ready)) resolve();
        });
        ended.then(resolve);
    });
    return {started, ended, stop: () => child.kill('SIGTERM')};
}

const browser = await chromium.launch({executablePath: '/usr/bin/chromium', args: ['--no-sandbox']});

// One page load as the operator makes it: a browser of no cache and no session, the page, its
// password typed, to the first picture. Milliseconds, or Infinity when it did not come in 15 s.
async function pageLoad() {
    const context = await browser.newContext({ignoreHTTPSErrors: true, viewport: {width: 1300, height: 720}});
    const page = await context.newPage();
    const started = nowMs();
    try {
        await page.goto(url, {timeout: 15000});
        await page.locator('#password').fill(password, {timeout: 15000});
        await page.locator('#password').press('Enter');
        await page.waitForFunction(() => document.getElementById('status').hidden, null, {timeout: 15000});
        return nowMs() - started;
    } catch (e) {
        return Infinity;
    } finally {
        await context.close();
    }
}

async function loadsWhileHeld(from) {
    const hold = attack(['hold', '130', '130', '600', from], 'holding');
    await hold.started;
    const times = [];
    for (let i = 0; i < loads; i++) times.push(await pageLoad());
    hold.stop();
    await hold.ended;
    return times;
}

for (const [from, what] of [['127.0.0.2', 'one address holds'], ['127.0.0.2-60', '59 addresses hold']]) {
    note(`page loads while ${what} connections`);
    const times = await loadsWhileHeld(from);
    const failed = times.filter((t) => !Number.isFinite(t)).length;
    const p95 = percentile(times, 95);
    row(`operator's page load in Chromium (password typed, to the picture) while ${what} 130 idle and 130 slow connections (${loads} loads): p95`,
        `${Number.isFinite(p95) ? p95.toFixed(0) : 'none'} ms`, '< 1000 ms', p95 < 1000);
    row(`  the same: median; loads that failed`, `${percentile(times, 50).toFixed(0)} ms; ${failed}`, '', true);
}
note('page loads with no attacker');
const quiet = [];
for (let i = 0; i < loads; i++) quiet.push(await pageLoad());
row(`  with no attacker: median`, `${percentile(quiet, 50).toFixed(0)} ms`, '', true);
await browser.close();

note('a guesser, and the operator beside it');
await new Promise((resolve) => setTimeout(resolve, 1500)); // the pause of the loads above
const guesser = attack(['guess', String(seconds), '127.0.0.2']);
await new Promise((resolve) => setTimeout(resolve, 500));
const operator = attack(['login', password, String(Math.max(1, seconds - 2)), '127.0.0.1']);
const [guessed, logins] = await Promise.all([guesser.ended, operator.ended]);
const [, judged, , waited, , , , spent] = guessed.trim().split(/\s+/);
const perSecond = Number(judged) / Number(spent);
row(`passwords judged a second for one address sending a wrong one every 50 ms (${judged} judged, ${waited} told to wait)`,
    `${perSecond.toFixed(2)} /s`, '<= 1 /s', perSecond <= 1.05);
const statuses = logins.trim().split(/\s+/);
const first = statuses.filter((s) => s === '201').length;
row(`operator's right password from another address beside the guesser, taken at the first try`,
    `${first} of ${statuses.length}`, 'all', first === statuses.length);
process.exit(0);
