// The browser client: a terminal filling the window, joined to the game by a
// WebSocket whose binary messages carry exactly what a telnet connection
// carries. The server lays out the screen itself, so all the page does is
// what a telnet client does: negotiate a few options, report the window
// size, and edit and echo the line being typed until Enter sends it.
'use strict';

(() => {
  const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
        SE = 240;
  const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
  const TTYPE_IS = 0, TTYPE_SEND = 1;
  const TERMINAL_TYPE = 'XTERM';
  // The server takes at most 80 bytes a line; the rest is not worth keeping.
  const MAX_LINE = 256;
  // A terminal's answer to the server's cursor position request.
  const CURSOR_REPORT = /^\x1b\[\d+;\d+R$/;

  const term = new Terminal({
    cursorBlink: true,
    // The server keeps the input line below a scrolling output region and
    // returns the cursor there with ESC 8. The terminal remembers a saved
    // cursor by its place in the scrollback, so every line scrolled away
    // would move the restored cursor up one row; without scrollback (as in
    // a terminal, whose scroll regions keep none either) it stays put.
    scrollback: 0,
    fontFamily: 'monospace',
    fontSize: 15,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));
  fit.fit();
  term.focus();

  const lost = document.getElementById('lost');
  const reconnect = document.getElementById('reconnect');
  const encoder = new TextEncoder();

  let socket = null;
  // Options this side has agreed to (NAWS, TTYPE, BINARY: the page sends
  // UTF-8) and options the server has (ECHO, SGA, BINARY), by number.
  let mine = new Set();
  let his = new Set();
  let offered = new Set();
  let parser = newParser();
  let line = '';
  let lastWasCR = false;

  function send(bytes) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
    }
  }

  function sendText(text) { send(encoder.encode(text)); }

  // IAC SB NAWS width height IAC SE, every 255 in the numbers doubled.
  function sendSize() {
    if (!mine.has(NAWS)) return;
    const out = [IAC, SB, NAWS];
    for (const n of [term.cols, term.rows]) {
      for (const b of [(n >> 8) & 255, n & 255]) {
        out.push(b);
        if (b === IAC) out.push(IAC);
      }
    }
    out.push(IAC, SE);
    send(out);
  }

  // Answers the server's option requests the way RFC 1143 asks: a request
  // for what already holds, or an answer to a request of ours, gets no reply,
  // so no negotiation loops.
  function negotiate(cmd, opt) {
    if (cmd === DO || cmd === DONT) {
      const want = cmd === DO && (opt === NAWS || opt === TTYPE || opt === BINARY);
      const asked = offered.delete(opt);
      if (want && !mine.has(opt)) {
        mine.add(opt);
        if (!asked) send([IAC, WILL, opt]);
        if (opt === NAWS) sendSize();
      } else if (!want && (mine.has(opt) || cmd === DO)) {
        mine.delete(opt);
        if (!asked || cmd === DO) send([IAC, WONT, opt]);
      }
      return;
    }
    const want = cmd === WILL && (opt === ECHO || opt === SGA || opt === BINARY);
    if (want && !his.has(opt)) {
      his.add(opt);
      send([IAC, DO, opt]);
    } else if (!want && (his.has(opt) || cmd === WILL)) {
      his.delete(opt);
      send([IAC, DONT, opt]);
    }
  }

  function subnegotiation(bytes) {
    if (bytes[0] === TTYPE && bytes[1] === TTYPE_SEND && mine.has(TTYPE)) {
      send([IAC, SB, TTYPE, TTYPE_IS, ...encoder.encode(TERMINAL_TYPE), IAC, SE]);
    }
  }

  // Splits what the server sends into text for the terminal and telnet
  // commands; keeps its state between messages, so a command cut in two by
  // the server's writes is still read whole.
  function newParser() {
    let state = 'data', cmd = 0, sub = [];
    return (bytes) => {
      const text = [];
      for (const b of bytes) {
        switch (state) {
          case 'data':
            if (b === IAC) state = 'iac'; else text.push(b);
            break;
          case 'iac':
            if (b === IAC) { text.push(b); state = 'data'; }
            else if (b >= WILL && b <= DONT) { cmd = b; state = 'opt'; }
            else if (b === SB) { sub = []; state = 'sb'; }
            else state = 'data';
            break;
          case 'opt':
            negotiate(cmd, b);
            state = 'data';
            break;
          case 'sb':
            if (b === IAC) state = 'sbiac'; else sub.push(b);
            break;
          case 'sbiac':
            if (b === SE) { subnegotiation(sub); state = 'data'; }
            else { sub.push(b); state = 'sb'; }
            break;
        }
      }
      return new Uint8Array(text);
    };
  }

  function localEcho() { return !his.has(ECHO); }

  function erase(count) {
    if (localEcho() && count > 0) term.write('\b \b'.repeat(count));
  }

  // East Asian wide characters and emoji take two cells.
  function cells(ch) {
    return /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]|[\u{1f300}-\u{1faff}]/u
        .test(ch) ? 2 : 1;
  }

  function enter() {
    sendText(line + '\r\n');
    if (localEcho()) term.write('\r\n');
    line = '';
  }

  // What the keyboard (or a paste) gives: edited into the line, which Enter
  // sends whole, as a terminal in line mode does for telnet. The terminal's
  // own answer to the size probe goes out as it is.
  function typed(data) {
    if (data.startsWith('\x1b')) {
      if (CURSOR_REPORT.test(data)) sendText(data);
      return;
    }
    for (const ch of data) {
      const cr = ch === '\r';
      if (cr || (ch === '\n' && !lastWasCR)) {
        enter();
      } else if (ch === '\x7f' || ch === '\b') {
        const chars = Array.from(line);
        const last = chars.pop();
        if (last !== undefined) {
          line = chars.join('');
          erase(cells(last));
        }
      } else if (ch === '\x15' || ch === '\x03') {
        erase(Array.from(line).reduce((n, c) => n + cells(c), 0));
        line = '';
      } else if (ch >= ' ' && line.length < MAX_LINE) {
        line += ch;
        if (localEcho()) term.write(ch);
      }
      lastWasCR = cr;
    }
  }

  function connect() {
    mine = new Set();
    his = new Set();
    offered = new Set([NAWS]);
    parser = newParser();
    line = '';
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws');
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => send([IAC, WILL, NAWS]);
    socket.onmessage = (ev) => {
      const text = parser(new Uint8Array(ev.data));
      if (text.length > 0) term.write(text);
    };
    socket.onclose = () => {
      socket = null;
      lost.hidden = false;
      reconnect.focus();
    };
  }

  reconnect.addEventListener('click', () => {
    lost.hidden = true;
    term.reset();
    fit.fit();
    term.focus();
    connect();
  });
  term.onData(typed);
  term.onResize(sendSize);
  let pending = false;
  window.addEventListener('resize', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; fit.fit(); });
  });

  // For tests and for looking at a session from the browser's console: the
  // rows of the screen as text, top to bottom.
  window.tarnvel = {
    term,
    connected: () => socket !== null && socket.readyState === WebSocket.OPEN,
    screen: () => {
      const buf = term.buffer.active;
      const rows = [];
      for (let i = 0; i < term.rows; i++) {
        const l = buf.getLine(buf.viewportY + i);
        rows.push(l ? l.translateToString(true) : '');
      }
      return rows;
    },
  };

  connect();
})();
