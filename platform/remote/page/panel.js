'use strict';
// The front panel in the browser: the server's framebuffer drawn pixel for pixel, the
// keyboard and taps on the panel's keys sent back as key transitions. The message formats are
// those of platform/remote/remote_messages.h.

(() => {
    const keyMessage = 0x01;
    const stillThereMessage = 0x02;
    const flagExtended = 0x01;
    const flagDown = 0x02;
    const tokenKey = 'glowmasterian-session';
    // Reconnection waits, growing after each failure; visibility and the network coming back
    // cut them short.
    const retryMillis = [250, 500, 1000, 2000, 4000, 8000];
    // Something is heard at least this often from a live server: a picture or a pong.
    const stillThereMillis = 4000;
    const silentMillis = 12000;
    // After the page comes back into view a live server answers within this.
    const wakeAnswerMillis = 3000;

    const canvas = document.getElementById('panel');
    const stage = document.getElementById('stage');
    const rig = document.getElementById('rig');
    const context = canvas.getContext('2d', {alpha: false});
    const status = document.getElementById('status');
    const login = document.getElementById('login');
    const password = document.getElementById('password');
    const loginProblem = document.getElementById('login-problem');
    if (typeof keyCodes === 'undefined' || typeof touchView !== 'function') {
        status.textContent = 'Part of the page did not load: reload it.';
        return;
    }

    let width = canvas.width;
    let height = canvas.height;
    let image = context.createImageData(width, height);
    let pixels = new Uint32Array(image.data.buffer);
    let indices = new Uint8Array(width * height);
    // 16 colours as ImageData words (little-endian RGBA, opaque).
    const colours = new Uint32Array(16);
    let taps = [];
    let tone = {hertz: 880, millis: 70, gapMillis: 40};

    let token = sessionStorage.getItem(tokenKey) || '';
    let socket = null;
    let connected = false;
    let failures = 0;
    let retryTimer = 0;
    let lastHeard = 0;
    let answerBy = 0;
    let waitingForPassword = false;

    // Keys this page holds down: physical ones by code, taps by pointer.
    const heldKeys = new Map();
    const heldTaps = new Map();

    const touch = touchView({sendKey: (key, down) => sendKey(key, down), wake: () => wakeAudio()});

    let audio = null;
    let beepsFreeAt = 0;

    function say(text) {
        status.textContent = text;
        status.hidden = text === '';
    }

    // The largest scale that fits the stage: whole screen pixels per panel pixel, crisp,
    // where that fills at least 90 % of it; otherwise the exact fit, drawn smooth where a
    // panel pixel is under 2 screen pixels (uneven blocks would show there) and crisp above.
    function fit() {
        if (stage.hidden) return;
        const ratio = window.devicePixelRatio || 1;
        const room = stage.getBoundingClientRect();
        const fitted = Math.min(room.width / width, room.height / height);
        if (!(fitted > 0)) return;
        const devicePixels = fitted * ratio;
        const whole = Math.floor(devicePixels);
        const crispWhole = whole >= 1 && whole / devicePixels >= 0.9;
        const scale = crispWhole ? whole / ratio : fitted;
        canvas.classList.toggle('smooth', !crispWhole && devicePixels < 2);
        canvas.style.width = `${width * scale}px`;
        canvas.style.height = `${height * scale}px`;
    }

    // The rig's state, in the title and the bar above the views.
    function takeRig(view) {
        const text = new TextDecoder().decode(new Uint8Array(view.buffer, view.byteOffset + 1, view.byteLength - 1));
        rig.textContent = text;
        rig.classList.toggle('lost', /lost|no clock/.test(text));
        document.title = text ? `GLOWMASTERIAN — ${text}` : 'GLOWMASTERIAN';
    }

    function send(bytes) {
        if (socket && connected && socket.readyState === WebSocket.OPEN) socket.send(new Uint8Array(bytes));
    }

    function sendKey(key, down) {
        send([keyMessage, key[0], (key[1] ? flagExtended : 0) | (down ? flagDown : 0)]);
    }

    // Lets go of every key this page holds, as a keyboard does when its window loses focus.
    function releaseAll() {
        for (const key of heldKeys.values()) sendKey(key, false);
        heldKeys.clear();
        for (const tap of heldTaps.values()) sendKey(tap.key, false);
        heldTaps.clear();
        touch.releaseAll();
    }

    // --- Pictures ---------------------------------------------------------------------

    function takePalette(view) {
        for (let i = 0; i < 16; i++) {
            const r = view.getUint8(1 + 3 * i);
            const g = view.getUint8(2 + 3 * i);
            const b = view.getUint8(3 + 3 * i);
            colours[i] = (0xFF << 24 | b << 16 | g << 8 | r) >>> 0;
        }
        for (let i = 0; i < pixels.length; i++) pixels[i] = colours[indices[i]];
    }

    function takeAreas(view) {
        let at = 1;
        const count = view.getUint16(at, true);
        at += 2;
        for (let n = 0; n < count; n++) {
            const x = view.getUint16(at, true);
            const y = view.getUint16(at + 2, true);
            const w = view.getUint16(at + 4, true);
            const h = view.getUint16(at + 6, true);
            at += 8;
            if (x + w > width || y + h > height) throw new Error('an area off the screen');
            let high = true;
            for (let row = y; row < y + h; row++) {
                let i = row * width + x;
                for (let column = 0; column < w; column++, i++) {
                    const byte = view.getUint8(at);
                    const index = high ? byte >> 4 : byte & 0x0F;
                    if (!high) at++;
                    high = !high;
                    indices[i] = index;
                    pixels[i] = colours[index];
                }
            }
            if (!high) at++;
            context.putImageData(image, 0, 0, x, y, w, h);
        }
    }

    function takeHello(text) {
        const hello = JSON.parse(text);
        if (hello.width !== width || hello.height !== height) {
            width = hello.width;
            height = hello.height;
            canvas.width = width;
            canvas.height = height;
            image = context.createImageData(width, height);
            pixels = new Uint32Array(image.data.buffer);
            indices = new Uint8Array(width * height);
            fit();
        }
        taps = hello.taps.map(([x, y, w, h, scan, ext]) => ({x, y, w, h, key: [scan, ext]}));
        tone = hello.beep;
        wakeAudio();
    }

    // --- Sound ------------------------------------------------------------------------

    // Browsers let a page sound only after a touch or a key (unless the user allows it): the
    // audio is made at once and started by the first touch or key.
    function wakeAudio() {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!audio && Context) audio = new Context();
        if (audio && audio.state === 'suspended') audio.resume();
    }

    function beep() {
        if (!audio || audio.state !== 'running') return;
        const start = Math.max(audio.currentTime, beepsFreeAt);
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.type = 'square';
        oscillator.frequency.value = tone.hertz;
        gain.gain.value = 0.15;
        oscillator.connect(gain).connect(audio.destination);
        oscillator.start(start);
        oscillator.stop(start + tone.millis / 1000);
        beepsFreeAt = start + (tone.millis + tone.gapMillis) / 1000;
    }

    // --- The connection -----------------------------------------------------------------

    function onMessage(event) {
        lastHeard = performance.now();
        answerBy = 0;
        if (typeof event.data === 'string') {
            takeHello(event.data);
            return;
        }
        const view = new DataView(event.data);
        if (view.byteLength === 0) return;
        switch (String.fromCharCode(view.getUint8(0))) {
        case 'P': takePalette(view); break;
        case 'A':
            takeAreas(view);
            if (!connected) {
                connected = true;
                failures = 0;
                say('');
            }
            break;
        case 'B': beep(); break;
        case 'K': break;
        case 'S': if (view.byteLength === 11) touch.show(view); break;
        case 'R': takeRig(view); break;
        default: break;
        }
    }

    function retryLater(reason) {
        clearTimeout(retryTimer);
        const wait = retryMillis[Math.min(failures, retryMillis.length - 1)];
        failures++;
        say(`${reason}; trying again in ${Math.ceil(wait / 1000)} s`);
        retryTimer = setTimeout(connect, wait);
    }

    function dropSocket() {
        if (!socket) return;
        const old = socket;
        socket = null;
        connected = false;
        old.onopen = old.onmessage = old.onclose = old.onerror = null;
        try { old.close(); } catch (e) { /* already closed */ }
    }

    function onClose(event) {
        const hadPicture = connected;
        dropSocket();
        heldKeys.clear();
        heldTaps.clear();
        touch.forget();
        if (event.code === 1001) retryLater('The controller has ended');
        else if (event.code === 1013) retryLater(event.reason || 'Too many viewers');
        else if (hadPicture) retryLater('Connection lost');
        else retryLater('No connection');
    }

    // A session token that the server knows, or nothing when a password must be given first.
    async function session() {
        if (token) {
            const check = await fetch('session', {headers: {Authorization: `Bearer ${token}`}, cache: 'no-store'});
            if (check.status === 200) return token;
        }
        const answer = await fetch('session', {cache: 'no-store'});
        if (answer.status === 201) return keepToken(await answer.text());
        if (answer.status === 401) return '';
        throw new Error(`session ${answer.status}`);
    }

    function keepToken(text) {
        token = text.trim();
        sessionStorage.setItem(tokenKey, token);
        return token;
    }

    function askPassword(problem) {
        waitingForPassword = true;
        releaseAll();
        say('');
        loginProblem.textContent = problem || '';
        login.hidden = false;
        password.focus();
    }

    async function connect() {
        clearTimeout(retryTimer);
        if (waitingForPassword) return;
        dropSocket();
        say('Connecting…');
        let current;
        try {
            current = await session();
        } catch (e) {
            retryLater('No connection');
            return;
        }
        if (!current) {
            askPassword('');
            return;
        }
        const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
        socket = new WebSocket(`${scheme}//${location.host}/panel`, ['glowmasterian-panel', `token.${current}`]);
        socket.binaryType = 'arraybuffer';
        socket.onmessage = onMessage;
        socket.onclose = onClose;
        socket.onopen = () => { lastHeard = performance.now(); };
    }

    // Now, when the page may have slept: a connection that no longer answers is replaced at
    // once, a dropped one is tried again at once.
    function reconnectSoon() {
        if (waitingForPassword) return;
        if (socket && socket.readyState === WebSocket.OPEN) {
            send([stillThereMessage]);
            answerBy = performance.now() + wakeAnswerMillis;
            return;
        }
        if (!socket || socket.readyState !== WebSocket.CONNECTING) {
            failures = 0;
            connect();
        }
    }

    function watchSilence() {
        if (!socket || socket.readyState !== WebSocket.OPEN) return;
        const now = performance.now();
        if ((answerBy && now > answerBy) || now - lastHeard > silentMillis) {
            dropSocket();
            retryLater('Connection lost');
            return;
        }
        // While a key is held the server hears from the page every second; a page gone silent
        // has its keys let go.
        const holding = heldKeys.size > 0 || heldTaps.size > 0;
        if (holding || now - lastHeard > stillThereMillis) send([stillThereMessage]);
    }

    login.addEventListener('submit', async (event) => {
        event.preventDefault();
        const given = password.value;
        if (!given) return;
        let answer;
        try {
            answer = await fetch('session', {method: 'POST', body: given, cache: 'no-store',
                                              headers: {'Content-Type': 'text/plain;charset=utf-8'}});
        } catch (e) {
            loginProblem.textContent = 'No connection to the controller.';
            return;
        }
        if (answer.status === 201) {
            keepToken(await answer.text());
            password.value = '';
            login.hidden = true;
            waitingForPassword = false;
            failures = 0;
            connect();
        } else if (answer.status === 403) {
            loginProblem.textContent = 'Wrong password.';
            password.select();
        } else if (answer.status === 429) {
            loginProblem.textContent = 'Wait a second and try again.';
        } else {
            loginProblem.textContent = `The controller said ${answer.status}.`;
        }
    });

    // --- Keys ---------------------------------------------------------------------------

    window.addEventListener('keydown', (event) => {
        if (waitingForPassword) return;
        const key = keyCodes[event.code];
        if (!key) return;
        event.preventDefault();
        wakeAudio();
        heldKeys.set(event.code, key);
        sendKey(key, true); // auto-repeat too, as further downs
    });

    window.addEventListener('keyup', (event) => {
        if (waitingForPassword) return;
        const key = keyCodes[event.code];
        if (!key) return;
        event.preventDefault();
        heldKeys.delete(event.code);
        sendKey(key, false);
    });

    function panelPixel(event) {
        const box = canvas.getBoundingClientRect();
        return [Math.floor((event.clientX - box.left) * width / box.width),
                Math.floor((event.clientY - box.top) * height / box.height)];
    }

    // A tap is a key's edges: down when the finger lands, up when it lifts or the system
    // takes it away. Capturing the pointer keeps its up with the panel wherever it lifts.
    canvas.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        wakeAudio();
        const [x, y] = panelPixel(event);
        const tap = taps.find((t) => x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h);
        if (!tap) return;
        canvas.setPointerCapture(event.pointerId);
        heldTaps.set(event.pointerId, tap);
        sendKey(tap.key, true);
    });

    function lift(event) {
        const tap = heldTaps.get(event.pointerId);
        if (!tap) return;
        heldTaps.delete(event.pointerId);
        sendKey(tap.key, false);
    }
    canvas.addEventListener('pointerup', lift);
    canvas.addEventListener('pointercancel', lift);
    canvas.addEventListener('lostpointercapture', lift);
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());

    window.addEventListener('blur', releaseAll);
    document.addEventListener('visibilitychange', () => {
        if (document.hidden) releaseAll();
        else reconnectSoon();
    });
    window.addEventListener('online', reconnectSoon);
    window.addEventListener('pageshow', (event) => { if (event.persisted) reconnectSoon(); });
    window.addEventListener('resize', fit);
    // The bar above the stage grows when the rig's line wraps.
    if (window.ResizeObserver) new ResizeObserver(fit).observe(stage);

    touch.start(fit);
    fit();
    setInterval(watchSilence, 1000);
    connect();
})();
