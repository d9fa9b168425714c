'use strict';
// The touch view: the panel's keys as buttons big enough for a finger, grouped as on the
// panel, with the lamps, mode, program, speed, direction and trigger the controller reports
// ('S' messages, platform/remote/panel_state.h). A button is its key: down while the finger
// is on it, up when it lifts, as a tap on the panel's picture.

// `sendKey(key, down)` sends one edge of a key of keyCodes; `wake()` runs on every touch.
function touchView({sendKey, wake}) {
    const section = document.getElementById('touch');
    const stage = document.getElementById('stage');
    const switcher = document.getElementById('switch-view');
    const viewKey = 'glowmasterian-view';
    const held = new Map(); // pointer id to its button

    const buttons = Array.from(section.querySelectorAll('button[data-key]'));
    for (const button of buttons) {
        const key = keyCodes[button.dataset.key];
        button.addEventListener('pointerdown', (event) => {
            if (event.button !== 0) return;
            // No focus and no click: the edges are the key's, a focused button would also
            // take Enter and Space from the keyboard.
            event.preventDefault();
            wake();
            button.setPointerCapture(event.pointerId);
            held.set(event.pointerId, button);
            button.classList.add('held');
            sendKey(key, true);
        });
        const lift = (event) => {
            if (held.get(event.pointerId) !== button) return;
            held.delete(event.pointerId);
            button.classList.remove('held');
            sendKey(key, false);
        };
        button.addEventListener('pointerup', lift);
        button.addEventListener('pointercancel', lift);
        button.addEventListener('lostpointercapture', lift);
        button.addEventListener('contextmenu', (event) => event.preventDefault());
        button.addEventListener('click', (event) => event.preventDefault());
    }

    function press(element, on) { element.setAttribute('aria-pressed', on ? 'true' : 'false'); }
    function pressWhere(attribute, value) {
        for (const button of section.querySelectorAll(`[data-${attribute}]`)) press(button, Number(button.dataset[attribute]) === value);
    }

    // One 'S' message, as a DataView.
    function show(view) {
        const power = view.getUint8(1) === 1;
        const bits = {latched: view.getUint8(2), selected: view.getUint8(3), flashing: view.getUint8(5)};
        const lit = view.getUint8(4);
        const mode = view.getUint8(6);
        const program = view.getUint8(7);
        const speed = view.getUint8(8);
        for (const button of section.querySelectorAll('[data-show="power"]')) press(button, power);
        for (const channel of section.querySelectorAll('.channel')) {
            const bit = 1 << (Number(channel.dataset.channel) - 1);
            for (const [name, value] of Object.entries(bits)) press(channel.querySelector(`[data-show="${name}"]`), (value & bit) !== 0);
            channel.querySelector('.lamp').classList.toggle('lit', (lit & bit) !== 0);
        }
        pressWhere('mode', mode);
        pressWhere('program', program);
        // Direction and trigger are lit only with the power on, as on the panel.
        pressWhere('direction', power ? view.getUint8(9) : -1);
        pressWhere('trigger', power ? view.getUint8(10) : -1);
        document.getElementById('mode-shown').textContent = ['', 'Manual', 'Auto'][mode] || '';
        document.getElementById('program-shown').textContent = program ? `P${program}` : '';
        document.getElementById('speed-shown').textContent = `${speed}`;
    }

    function releaseAll() {
        for (const [, button] of held) {
            button.classList.remove('held');
            sendKey(keyCodes[button.dataset.key], false);
        }
        held.clear();
    }

    // Buttons as tall as fills the view: between the least a finger needs and twice that.
    // The rows do not change with their height, so the height used grows in a straight line.
    const leastRow = 48;
    const mostRow = 96;
    const groups = Array.from(section.querySelectorAll('.group'));
    function used() {
        const top = section.getBoundingClientRect().top - section.scrollTop;
        return Math.max(...groups.map((group) => group.getBoundingClientRect().bottom)) - top;
    }
    function size() {
        if (section.hidden) return;
        section.style.setProperty('--row', `${leastRow}px`);
        const least = used();
        section.style.setProperty('--row', `${mostRow}px`);
        const most = used();
        const padding = parseFloat(getComputedStyle(section).paddingBottom) || 0;
        const room = section.clientHeight - padding;
        const row = most > least ? leastRow + (mostRow - leastRow) * (room - least) / (most - least) : leastRow;
        section.style.setProperty('--row', `${Math.floor(Math.min(mostRow, Math.max(leastRow, row)))}px`);
    }
    window.addEventListener('resize', size);

    function open(touch, onChange) {
        if (!touch) releaseAll();
        section.hidden = !touch;
        stage.hidden = touch;
        switcher.textContent = touch ? 'Panel view' : 'Touch view';
        switcher.setAttribute('aria-label', touch ? 'Show the panel' : 'Show the touch controls');
        sessionStorage.setItem(viewKey, touch ? 'touch' : 'panel');
        size();
        if (onChange) onChange();
    }

    // A touch screen narrower than 900 CSS px opens in the touch view, unless the user chose.
    function start(onChange) {
        const chosen = sessionStorage.getItem(viewKey);
        const touchScreen = window.matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;
        open(chosen ? chosen === 'touch' : touchScreen && window.innerWidth < 900, onChange);
        switcher.addEventListener('click', () => open(section.hidden, onChange));
    }

    // The connection is gone and the server let go of its keys: only the looks are left.
    function forget() {
        for (const [, button] of held) button.classList.remove('held');
        held.clear();
    }

    return {show, releaseAll, start, forget};
}
