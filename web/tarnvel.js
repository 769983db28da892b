// The browser client: a terminal for the game's output, an input line of
// the page's own below it and a status bar above, joined to the game by a
// WebSocket whose binary messages carry exactly what a telnet connection
// carries. The page behaves as a line-mode MUD client: it asks the server
// for plain lines (no screen layout), keeps the scrollback, edits the line
// in the page, and takes health and the room's name from GMCP messages when
// the server sends them.
'use strict';

(() => {
  const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
        GA = 249, SE = 240, EOR = 239;
  const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, EOR_OPTION = 25,
        NAWS = 31, GMCP = 201;
  const TTYPE_IS = 0, TTYPE_SEND = 1;

  // The terminal type cycle: the client's name, the terminal it emulates,
  // then its abilities as an MTTS bit set: ANSI colours (1), UTF-8 (4) and
  // 256 colours (8), without VT100 (2), which is what asks the server for
  // plain lines; 2048 marks a TLS connection. The last answer repeats.
  const MTTS_ANSI = 1, MTTS_UTF8 = 4, MTTS_256 = 8, MTTS_TLS = 2048;
  const terminalTypes = () => [
    'TARNVEL-WEB', 'XTERM-256COLOR',
    'MTTS ' + (MTTS_ANSI | MTTS_UTF8 | MTTS_256 |
               (location.protocol === 'https:' ? MTTS_TLS : 0)),
  ];
  const GMCP_HELLO = {client: 'Tarnvel web', version: '1'};
  const GMCP_SUPPORTS = ['Char 1', 'Room 1'];

  // The longest subnegotiation kept; a longer one is dropped whole.
  const MAX_SUB = 65536;
  const HISTORY_SIZE = 100;
  const SCROLLBACK = 5000;
  // Reconnecting: the first wait, doubled after each failure up to the last.
  const RETRY_FIRST_MS = 1000;
  const RETRY_MAX_MS = 30000;

  // xterm's own palette, so that the game looks as it does in a terminal.
  const THEME = {
    background: '#000000', foreground: '#e5e5e5', cursor: '#e5e5e5',
    black: '#000000', red: '#cd0000', green: '#00cd00', yellow: '#cdcd00',
    blue: '#0000ee', magenta: '#cd00cd', cyan: '#00cdcd', white: '#e5e5e5',
    brightBlack: '#7f7f7f', brightRed: '#ff0000', brightGreen: '#00ff00',
    brightYellow: '#ffff00', brightBlue: '#5c5cff', brightMagenta: '#ff00ff',
    brightCyan: '#00ffff', brightWhite: '#ffffff',
  };
  const $ = (id) => document.getElementById(id);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  const phone = window.matchMedia('(max-width: 500px)').matches;
  const term = new Terminal({
    scrollback: SCROLLBACK,
    disableStdin: true,
    cursorInactiveStyle: 'none',
    cursorStyle: 'bar',
    fontFamily: 'monospace',
    fontSize: phone ? 13 : 15,
    theme: THEME,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open($('terminal'));
  fit.fit();

  // ---- Telnet ------------------------------------------------------------

  // Splits what the server sends into text, prompt marks (IAC GA, IAC EOR),
  // option negotiation and subnegotiations, handed to on in the order they
  // came. Keeps its state between messages, so a command cut in two by the
  // server's writes is still read whole.
  function newParser(on) {
    let state = 'data', cmd = 0, sub = [], subTooLong = false;
    return (bytes) => {
      let text = [];
      const flush = () => {
        if (text.length > 0) on.text(new Uint8Array(text));
        text = [];
      };
      for (const b of bytes) {
        switch (state) {
          case 'data':
            if (b === IAC) state = 'iac'; else text.push(b);
            break;
          case 'iac':
            state = 'data';
            if (b === IAC) {
              text.push(b);
            } else if (b >= WILL && b <= DONT) {
              cmd = b;
              state = 'opt';
            } else if (b === SB) {
              sub = [];
              subTooLong = false;
              state = 'sb';
            } else if (b === GA || b === EOR) {
              flush();
              on.mark();
            }
            break;
          case 'opt':
            flush();
            on.negotiate(cmd, b);
            state = 'data';
            break;
          case 'sb':
            if (b === IAC) state = 'sbiac';
            else if (sub.length < MAX_SUB) sub.push(b);
            else subTooLong = true;
            break;
          case 'sbiac':
            if (b === SE) {
              flush();
              if (!subTooLong && sub.length > 0) on.sub(sub);
              state = 'data';
            } else {
              if (b === IAC && sub.length < MAX_SUB) sub.push(b);
              state = 'sb';
            }
            break;
        }
      }
      flush();
    };
  }

  // One connection's telnet options: those this side has agreed to (NAWS,
  // TTYPE, BINARY: the page sends UTF-8) and those the server has (ECHO,
  // SGA, BINARY, EOR, GMCP), by number. Requests are answered the way
  // RFC 1143 asks: a request for what already holds, or an answer to a
  // request of ours, gets no reply, so no negotiation loops.
  const MINE = new Set([NAWS, TTYPE, BINARY]);
  const HIS = new Set([ECHO, SGA, BINARY, EOR_OPTION, GMCP]);

  function newOptions(send, enabled) {
    const mine = new Set(), his = new Set();
    const offered = new Set([NAWS]);
    return {
      mine, his,
      start() { send([IAC, WILL, NAWS]); },
      negotiate(cmd, opt) {
        if (cmd === DO || cmd === DONT) {
          const want = cmd === DO && MINE.has(opt);
          const asked = offered.delete(opt);
          if (want && !mine.has(opt)) {
            mine.add(opt);
            if (!asked) send([IAC, WILL, opt]);
            enabled(opt, true);
          } else if (!want && (mine.has(opt) || cmd === DO)) {
            mine.delete(opt);
            if (!asked || cmd === DO) send([IAC, WONT, opt]);
          }
          return;
        }
        const want = cmd === WILL && HIS.has(opt);
        if (want && !his.has(opt)) {
          his.add(opt);
          send([IAC, DO, opt]);
          enabled(opt, false);
        } else if (!want && (his.has(opt) || cmd === WILL)) {
          const had = his.delete(opt);
          send([IAC, DONT, opt]);
          if (had) enabled(opt, false);
        }
      },
    };
  }

  // IAC SB option body IAC SE, every 255 of the body doubled.
  function subnegotiation(opt, body) {
    const out = [IAC, SB, opt];
    for (const b of body) {
      out.push(b);
      if (b === IAC) out.push(IAC);
    }
    out.push(IAC, SE);
    return out;
  }

  // ---- Output ------------------------------------------------------------

  // The server opens every connection by measuring the terminal: it clears
  // the screen, prints a notice and asks for the cursor's position. The
  // page reports its size by NAWS, so it drops that part (from the clear
  // to the request), keeping what earlier sessions showed on the screen.
  const PROBE_START = [0x1b, 0x5b, 0x32, 0x4a];  // ESC [ 2 J
  const PROBE_END = [0x1b, 0x5b, 0x36, 0x6e];    // ESC [ 6 n
  const MAX_PROBE = 4096;

  function newProbeSkipper() {
    let state = 'sniff', head = [], seen = 0, matched = 0;
    return (bytes) => {
      if (state === 'pass') return bytes;
      let i = 0;
      if (state === 'sniff') {
        for (; i < bytes.length && head.length < PROBE_START.length; i++) {
          head.push(bytes[i]);
        }
        if (head.some((b, k) => b !== PROBE_START[k])) {
          state = 'pass';
          return new Uint8Array([...head, ...bytes.subarray(i)]);
        }
        if (head.length < PROBE_START.length) return new Uint8Array();
        state = 'skip';
      }
      for (; i < bytes.length; i++) {
        matched = bytes[i] === PROBE_END[matched] ? matched + 1
                  : bytes[i] === PROBE_END[0] ? 1 : 0;
        if (matched === PROBE_END.length || ++seen > MAX_PROBE) {
          state = 'pass';
          return bytes.subarray(i + 1);
        }
      }
      return new Uint8Array();
    };
  }

  // What the terminal shows of one connection. In plain mode a prompt of
  // the server's own (the status line while playing) is written without a
  // line end and marked; the next output takes its place, so the latest
  // prompt stays at the bottom and old ones do not fill the scrollback.
  function newScreen() {
    const skipProbe = newProbeSkipper();
    let atLineStart = true, promptOpen = false;
    return {
      text(bytes) {
        const shown = skipProbe(bytes);
        if (shown.length === 0) return;
        if (promptOpen) term.write('\r\x1b[2K');
        promptOpen = false;
        term.write(shown);
        atLineStart = shown[shown.length - 1] === 0x0a;
      },
      mark() {
        if (atLineStart) return;
        promptOpen = true;
      },
      // Ends the open line: what comes next goes below it.
      endLine() {
        if (!atLineStart) term.write('\r\n');
        atLineStart = true;
        promptOpen = false;
      },
    };
  }

  // ---- Status bar --------------------------------------------------------

  const statusBar = {
    reset() {
      $('status').hidden = true;
      $('health').hidden = true;
      $('room').textContent = '';
    },
    vitals(v) {
      const hp = Number(v.hp), max = Number(v.maxhp);
      if (!Number.isFinite(hp) || !Number.isFinite(max)) return;
      const share = max > 0 ? Math.min(1, Math.max(0, hp / max)) : 0;
      const fill = $('health-fill');
      fill.style.width = (share * 100).toFixed(1) + '%';
      fill.classList.toggle('low', share < 1 / 3);
      $('health-bar').setAttribute('aria-valuenow', String(hp));
      $('health-bar').setAttribute('aria-valuemax', String(max));
      $('health-text').textContent = `${hp}/${max}`;
      $('health').hidden = false;
      $('status').hidden = false;
    },
    room(r) {
      if (typeof r.name !== 'string') return;
      $('room').textContent = r.name;
      $('status').hidden = false;
    },
  };

  // A GMCP message: a package and message name, a space and JSON.
  function gmcpReceived(bytes) {
    const msg = decoder.decode(new Uint8Array(bytes));
    const space = msg.indexOf(' ');
    const name = (space < 0 ? msg : msg.slice(0, space)).toLowerCase();
    let data = null;
    if (space >= 0) {
      try {
        data = JSON.parse(msg.slice(space + 1));
      } catch (e) {
        console.warn('GMCP message with bad JSON:', msg);
        return;
      }
    }
    if (data === null || typeof data !== 'object') return;
    if (name === 'char.vitals') statusBar.vitals(data);
    else if (name === 'room.info') statusBar.room(data);
    else if (name === 'char.name' && typeof data.name === 'string') {
      document.title = `${data.name} — Tarnvel`;
    }
  }

  // ---- Input line --------------------------------------------------------

  const line = $('line'), secret = $('secret');

  // The lines typed, newest last; never a password.
  const history = {
    lines: [],
    at: 0,          // the entry shown; lines.length is the line being typed
    draft: '',
    add(text) {
      if (text !== '' && text !== this.lines[this.lines.length - 1]) {
        this.lines.push(text);
        if (this.lines.length > HISTORY_SIZE) this.lines.shift();
      }
      this.at = this.lines.length;
      this.draft = '';
    },
    step(by) {
      const to = this.at + by;
      if (to < 0 || to > this.lines.length) return;
      if (this.at === this.lines.length) this.draft = line.value;
      this.at = to;
      line.value = to === this.lines.length ? this.draft : this.lines[to];
      const end = line.value.length;
      line.setSelectionRange(end, end);
    },
  };

  function activeField() { return secret.hidden ? line : secret; }

  // While the server echoes (it hides a password) the typing goes into a
  // password field, and back to the line when it stops.
  function hideTyping(hide) {
    if (hide === !secret.hidden) return;
    const had = document.activeElement === line ||
                document.activeElement === secret;
    secret.hidden = !hide;
    line.hidden = hide;
    secret.value = '';
    if (had) activeField().focus();
  }

  // Ctrl-U: the line before the cursor goes, as in a terminal.
  function killToStart(field) {
    const at = field.selectionStart ?? 0;
    field.value = field.value.slice(field.selectionEnd ?? at);
    field.setSelectionRange(0, 0);
  }

  function keyDown(ev) {
    const field = ev.target;
    if (ev.key === 'Enter' && !ev.isComposing) {
      enter();
    } else if (ev.ctrlKey && !ev.altKey && !ev.metaKey && ev.key.toLowerCase() === 'u') {
      killToStart(field);
    } else if (ev.key === 'PageUp' || ev.key === 'PageDown') {
      term.scrollPages(ev.key === 'PageUp' ? -1 : 1);
    } else if (field === line && (ev.key === 'ArrowUp' || ev.key === 'ArrowDown')) {
      history.step(ev.key === 'ArrowUp' ? -1 : 1);
    } else {
      return;
    }
    ev.preventDefault();
  }

  // ---- Connection --------------------------------------------------------

  let session = null;
  let retryMs = RETRY_FIRST_MS;
  let countdown = null;

  // One WebSocket and what belongs to it alone.
  function newSession() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const socket = new WebSocket(scheme + location.host + '/ws');
    socket.binaryType = 'arraybuffer';
    const send = (bytes) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(new Uint8Array(bytes));
    };
    const screen = newScreen();
    const types = terminalTypes();
    let typesSent = 0;
    const s = {
      socket, screen, send,
      opened: false,
      typed: false,       // the player sent a line in this session
      lastLine: '',
    };
    s.sendSize = () => {
      if (!s.options.mine.has(NAWS)) return;
      const body = [];
      for (const n of [term.cols, term.rows]) body.push((n >> 8) & 255, n & 255);
      send(subnegotiation(NAWS, body));
    };
    s.sendGMCP = (name, data) => {
      send(subnegotiation(GMCP, encoder.encode(`${name} ${JSON.stringify(data)}`)));
    };
    s.options = newOptions(send, (opt, mine) => {
      if (mine && opt === NAWS) s.sendSize();
      if (!mine && opt === ECHO) hideTyping(s.options.his.has(ECHO));
      if (!mine && opt === GMCP && s.options.his.has(GMCP)) {
        s.sendGMCP('Core.Hello', GMCP_HELLO);
        s.sendGMCP('Core.Supports.Set', GMCP_SUPPORTS);
      }
    });
    s.parse = newParser({
      text: (bytes) => screen.text(bytes),
      mark: () => screen.mark(),
      negotiate: (cmd, opt) => s.options.negotiate(cmd, opt),
      sub: (bytes) => {
        if (bytes[0] === TTYPE && bytes[1] === TTYPE_SEND &&
            s.options.mine.has(TTYPE)) {
          const name = types[Math.min(typesSent++, types.length - 1)];
          send(subnegotiation(TTYPE, [TTYPE_IS, ...encoder.encode(name)]));
        } else if (bytes[0] === GMCP && s.options.his.has(GMCP)) {
          gmcpReceived(bytes.slice(1));
        }
      },
    });
    return s;
  }

  function connect() {
    stopCountdown();
    $('lost').hidden = true;
    statusBar.reset();
    hideTyping(false);
    const s = newSession();
    session = s;
    s.socket.onopen = () => {
      s.opened = true;
      retryMs = RETRY_FIRST_MS;
      s.options.start();
    };
    s.socket.onmessage = (ev) => s.parse(new Uint8Array(ev.data));
    s.socket.onclose = () => {
      if (session !== s) return;
      session = null;
      s.screen.endLine();
      hideTyping(false);
      connectionEnded(s);
    };
  }

  // After the player's QUIT, or a session left untouched until the server
  // gave up on it, the page waits for the player; after anything else (the
  // network, a server restart) it tries again by itself, waiting longer
  // after each failure.
  function connectionEnded(s) {
    const left = s.lastLine.trim().toUpperCase() === 'QUIT';
    if (left || (s.opened && !s.typed)) {
      showLost('connection closed —', 'reconnect');
      return;
    }
    let wait = retryMs;
    retryMs = Math.min(retryMs * 2, RETRY_MAX_MS);
    const due = Date.now() + wait;
    const tick = () => {
      const left = Math.max(0, Math.ceil((due - Date.now()) / 1000));
      if (left === 0) {
        connect();
        return;
      }
      showLost(`connection lost — reconnecting in ${left} s`, 'reconnect now');
    };
    tick();
    countdown = setInterval(tick, 250);
  }

  function stopCountdown() {
    if (countdown !== null) clearInterval(countdown);
    countdown = null;
  }

  function showLost(text, button) {
    $('lost-text').textContent = text;
    $('reconnect').textContent = button;
    $('lost').hidden = false;
  }

  // Enter: the line goes to the server. (The form has two fields, so the
  // browser would not submit it by itself.)
  function enter() {
    const field = activeField();
    const text = field.value;
    field.value = '';
    const s = session;
    if (!s || s.socket.readyState !== WebSocket.OPEN) {
      if (field === line && text !== '') history.add(text);
      return;
    }
    // The server echoes each line itself (a password as a bare mark).
    s.send(encoder.encode(text + '\r\n'));
    s.typed = true;
    s.lastLine = field === secret ? '' : text;
    if (field === line) history.add(text);
  }

  // ---- Page --------------------------------------------------------------

  $('entry').addEventListener('submit', (ev) => {
    ev.preventDefault();
    enter();
  });
  line.addEventListener('keydown', keyDown);
  secret.addEventListener('keydown', keyDown);
  $('reconnect').addEventListener('click', () => {
    connect();
    activeField().focus();
  });
  // A click into the output goes on typing in the input line, unless it
  // selected text to copy.
  $('terminal').addEventListener('mouseup', () => {
    if (!term.hasSelection()) activeField().focus();
  });

  // The terminal follows the space it is given (the window, the on-screen
  // keyboard, the status bar appearing) and reports its size to the server.
  new ResizeObserver(() => fit.fit()).observe($('terminal'));
  term.onResize(() => session?.sendSize());
  // An on-screen keyboard shrinks only the visual viewport on some phones:
  // the page is fitted to what stays visible, the input line above the keys.
  if (window.visualViewport) {
    const vv = window.visualViewport;
    const follow = () => {
      document.body.style.setProperty('--visible-height', `${vv.height}px`);
      window.scrollTo(0, 0);
    };
    vv.addEventListener('resize', follow);
    follow();
  }

  // For tests and for looking at a session from the browser's console.
  window.tarnvel = {
    term,
    connected: () => session !== null && session.socket.readyState === WebSocket.OPEN,
    // The rows of the screen as text, top to bottom.
    screen: () => {
      const buf = term.buffer.active;
      const rows = [];
      for (let i = 0; i < term.rows; i++) {
        const l = buf.getLine(buf.viewportY + i);
        rows.push(l ? l.translateToString(true) : '');
      }
      return rows;
    },
    // Every line the terminal keeps, scrollback included.
    lines: () => {
      const buf = term.buffer.active;
      const all = [];
      for (let i = 0; i < buf.length; i++) all.push(buf.getLine(i).translateToString(true));
      return all;
    },
  };

  connect();
  line.focus();
})();
