// page.js -- the page around the game: its files, its start on the first key or tap, its lines of text, its size, its touch buttons.
//
// The compiled game (softcourt.js and softcourt.wasm, built by
// scripts/build-web) finds here the `Module` it runs in.  This script
//  - loads the pictures and sounds (softcourt.data, by the loader
//    softcourt-data.js) into the game's working directory in the virtual
//    file system, before the game starts;
//  - starts the game as soon as it is loaded, which shows its opening
//    picture, still, behind "press a key to start" ("tap to start" on a
//    touch screen); the player's key, click or tap starts the match and the
//    sound (a browser lets a page make sound only after such a gesture; with
//    ?autostart in the address the match starts at once, and the sound with
//    the first key, click or tap);
//  - shows the score lines the game prints on the page, and every line it
//    prints in the console;
//  - shows the game's one-line message when it cannot start;
//  - pauses the game when the page is hidden or loses the focus, holds its
//    sound meanwhile, and resumes it on a tap on the picture;
//  - enlarges the court by the largest whole number of device pixels per
//    game pixel that fits the window, or the screen in full screen;
//  - on a touch screen, shows three buttons under the court that play the
//    near box as the keypad's 1, 2 and 3 do;
//  - plays a friend, met through the match server the page came from
//    (Play a friend, or #host and #join=CODE in the address), over a
//    WebSocket to it: the link to send, then who is who;
//  - watches a match met through that server (#watch=CODE), as a
//    spectator, over the same WebSocket.
// It needs nothing but a static web server: every file is fetched relative
// to the page.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const main = document.querySelector('main');
  const court = document.getElementById('court');
  const screen = document.getElementById('screen');
  const pad = document.getElementById('pad');
  const about = document.getElementById('about');
  const fullScreenButton = document.getElementById('fullscreen');
  const overlay = document.getElementById('overlay');
  const scores = document.getElementById('scores');
  const gameWidth = 150; // the game's picture, in game pixels
  const gameHeight = 120;
  const workDir = '/softcourt';
  const shownLines = 100;
  // The line the game prints after each point: the points, the games and
  // the sets, box 1's first in each pair, for example "30 - 15\t2 - 1\t1 - 0".
  const scoreLine = /^(0|15|30|40|A) - (0|15|30|40|A)\t\d+ - \d+\t\d+ - \d+$/;

  // What the page is doing, for the player (the overlay) and for the
  // browser test, which reads window.softcourtPage.
  const page = {
    state: 'loading', // loading, ready, running, failed, ended
    failure: '',      // the game's message when it could not start or stopped
    table: 'none',    // the stroke-speed table in the browser's storage: none,
                      // restored (put back before the start), kept (stored after it)
    printed: [],      // every line of standard output, in order
    errors: [],       // every line of standard error, in order
    audioContexts: [],
    paused: false,    // the game stands paused (it says so through Module.onPause)
    friend: null,     // a match against a friend: { hosting, code, link, stage }, stage
                      // connecting, asking, waiting (a host with its code), meeting, playing, ended;
                      // watching one, { watching: true, code, stage }: connecting, asking,
                      // playing (the match followed), ended, and stopped: true once the
                      // player stopped watching
    audioState() {
      return this.audioContexts.length ? this.audioContexts[0].state : 'none';
    },
  };
  window.softcourtPage = page;

  // Each change of state is also told to whoever listens on the document.
  function setState(state) {
    page.state = state;
    document.dispatchEvent(new CustomEvent('softcourt-state', { detail: state }));
  }

  function show(text, detail, failed) {
    overlay.hidden = false;
    overlay.classList.toggle('failed', !!failed);
    overlay.replaceChildren(document.createTextNode(text));
    if (detail) {
      const small = document.createElement('small');
      small.textContent = detail;
      overlay.append(small);
    }
  }

  function fail(message) {
    if (page.state === 'failed')
      return;
    page.failure = message;
    setState('failed');
    const f = page.friend;
    show(message, !f || f.stage === 'connecting' ?
      'The game cannot run. Reload the page to try again.' :
      f.watching ? 'Reload the page to watch again.' : 'Reload the page to play again.', true);
  }

  // Why the game stopped, as it said it on standard error: its last line,
  // the libraries it uses may print lines of their own before it.  A missing
  // sound is told in two lines, the second of which says only "Exiting with
  // error.".
  function reason() {
    const lines = page.errors;
    if (lines.length >= 2 && lines[lines.length - 1] === 'Exiting with error.')
      return lines.slice(-2).join('\n');
    return lines.length ? lines[lines.length - 1] : '';
  }

  // --- sound --------------------------------------------------------------

  // The game's SDL opens its audio through the page's AudioContext; keeping
  // each one it makes lets the page resume it on the player's gesture.
  const BaseAudioContext = window.AudioContext || window.webkitAudioContext;
  if (BaseAudioContext) {
    const Tracked = class extends BaseAudioContext {
      constructor(...args) {
        super(...args);
        page.audioContexts.push(this);
      }
    };
    window.AudioContext = Tracked;
    if (window.webkitAudioContext)
      window.webkitAudioContext = Tracked;
  }

  function resumeSound() {
    if (page.paused)
      return; // the game's sound stays where it stopped until the game resumes
    for (const context of page.audioContexts) {
      if (context.state === 'suspended')
        context.resume().catch(() => {});
    }
  }

  // --- the game's files -----------------------------------------------------

  // Runs before the program's runtime starts, once the data package is in:
  // the game reads its files from, and writes its table cache to, its
  // working directory.
  function enterWorkDir() {
    Module.FS.mkdirTree(workDir);
    Module.FS.chdir(workDir);
  }

  // The table of stroke speeds the game computes at its first start is kept
  // in the browser's storage (IndexedDB) between visits, as the desktop
  // game keeps it in its folder: a later visit puts it back into the
  // working directory before the game starts, and the game loads it from
  // there instead of computing it again (it checks the file as it checks
  // any, and computes the table anew if the file will not do).  Without
  // storage (a private window, say) the game computes it every time.
  //
  // Reading it starts with the page, beside the downloads of the program
  // and its files.  The game does not wait for it to start: it shows its
  // opening picture, and then waits for the table to be put back
  // (Module.tableRestoring) before it looks for it.
  const tableName = 'ballistics_lut.dat';
  const storage = openStorage();
  const keptTable = storage.then((db) => db && readKept(db, tableName));

  // The database, or null where the browser keeps none for the page.  A
  // browser that does not answer within a few seconds is not waited for:
  // the game computes its table then.
  function openStorage() {
    return new Promise((resolve) => {
      setTimeout(() => resolve(null), 3000);
      let request;
      try {
        request = indexedDB.open('softcourt', 1);
      } catch (error) {
        return resolve(null);
      }
      request.onupgradeneeded = () => request.result.createObjectStore('files');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
  }

  // A file's bytes kept under name, or null.
  function readKept(db, name) {
    return new Promise((resolve) => {
      try {
        const get = db.transaction('files', 'readonly').objectStore('files').get(name);
        get.onsuccess = () => resolve(get.result instanceof Uint8Array ? get.result : null);
        get.onerror = () => resolve(null);
      } catch (error) {
        resolve(null);
      }
    });
  }

  // Before the program's runtime starts.
  function restoreTable() {
    Module.tableRestoring = true;
    performance.mark('softcourt-table-restore');
    keptTable.then((bytes) => {
      if (bytes) {
        try {
          Module.FS.writeFile(workDir + '/' + tableName, bytes);
          page.table = 'restored';
        } catch (ignored) {
          // The game computes it.
        }
      }
      performance.mark('softcourt-table-restored');
      Module.tableRestoring = false;
    });
  }

  // Once the game has its table (it builds or loads it just after showing
  // its opening picture, and then calls Module.onTableReady): keep it, in
  // the background, if it was computed.
  function keepTable() {
    if (!page.printed.some((line) => line.includes('generation')))
      return;
    let bytes;
    try {
      bytes = Module.FS.readFile(workDir + '/' + tableName);
    } catch (error) {
      return; // it could not be written: the next visit computes it again
    }
    storage.then((db) => {
      if (!db)
        return;
      try {
        const transaction = db.transaction('files', 'readwrite');
        transaction.objectStore('files').put(bytes, tableName);
        transaction.oncomplete = () => { page.table = 'kept'; };
      } catch (ignored) {
        // The next visit computes it again.
      }
    });
  }

  // --- starting -------------------------------------------------------------

  let startWanted = new URLSearchParams(location.search).has('autostart');

  // The game starts as soon as it is loaded: it reads its files and shows
  // its opening picture, still, behind "press a key to start", then builds
  // or loads its table.  The player's key or click starts the match, and the
  // sound: only a gesture lets a page make sound.  The key that starts it is
  // not one of the game's.
  function loadGame() {
    performance.mark('softcourt-main');
    Module.callMain([]);
    performance.mark('softcourt-main-returned');
    if (page.state !== 'loading')
      return; // it could not start: its message is shown
    setState('ready');
    askToStart();
    if (friendWanted)
      playFriend(friendWanted);
    else if (startWanted)
      startGame();
  }

  function askToStart() {
    if (touch)
      show('Tap to start');
    else
      show('Press a key to start', 'or click here');
  }

  function startGame() {
    if (page.state !== 'ready')
      return;
    setState('running');
    overlay.hidden = true;
    friendButton.hidden = true; // a friend is played from a page of its own
    canvas.focus({ preventScroll: true });
    resumeSound();
    Module._softcourt_play();
  }

  function onGesture(event) {
    if (event.type === 'keydown' && (event.ctrlKey || event.metaKey || event.altKey))
      return; // the browser's own shortcuts
    if (page.state === 'ready')
      startGame();
    else if (page.state === 'loading')
      startWanted = true;
    resumeSound();
  }
  document.addEventListener('keydown', onGesture);
  overlay.addEventListener('pointerdown', onGesture);
  canvas.addEventListener('pointerdown', onGesture);

  // The keypad's 1, 2 and 3 play box 2 whatever Num Lock says, as on the
  // desktop.  With Num Lock off a browser reports them as End, Down and Page
  // Down; SDL reads the legacy key code, so the page gives it the digit's.
  const keypadCodes = { Numpad1: 97, Numpad2: 98, Numpad3: 99 };
  function keypadAsDigits(event) {
    const digit = keypadCodes[event.code];
    if (digit && event.keyCode !== digit)
      Object.defineProperty(event, 'keyCode', { value: digit });
  }
  window.addEventListener('keydown', keypadAsDigits, true);
  window.addEventListener('keyup', keypadAsDigits, true);

  // --- pause ------------------------------------------------------------------

  // The game pauses when the page is hidden (a browser stops a hidden page's
  // frames anyway) or loses the focus, as the desktop game does when its
  // window loses it.  It shows its picture dimmed and tells the page, which
  // holds the sound: the mixing stops with the game, but what the game had
  // already handed the browser would play on.  Coming back does not resume:
  // P does, and a tap or a click on the picture (a phone has no P).
  function pauseGame() {
    if (page.state === 'running' && !page.friend)
      Module._softcourt_pause();
  }

  function pauseChanged(paused) {
    page.paused = paused;
    for (const context of page.audioContexts) {
      if (paused && context.state === 'running')
        context.suspend().catch(() => {});
      else if (!paused && context.state === 'suspended')
        context.resume().catch(() => {});
    }
  }

  function resumeOnTap() {
    if (page.state === 'running' && page.paused)
      Module._softcourt_resume();
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden)
      pauseGame();
    if (page.friend)
      followHidden();
  });
  window.addEventListener('blur', pauseGame);
  canvas.addEventListener('pointerdown', resumeOnTap);

  // --- the program's module -------------------------------------------------

  window.Module = {
    canvas,
    // The game paints every pixel of every frame: SDL need not read the
    // canvas back into the surface each time the game locks it.
    screenIsReadOnly: true,
    preRun: [enterWorkDir, restoreTable],
    onTableReady() {
      performance.mark('softcourt-table-ready');
      keepTable();
    },
    onPause: pauseChanged,
    // A match against a friend: the carrier between the game and the
    // server, and what the game tells the page of the match.
    netSend: carrierSend,
    netTake: () => inbox.shift(),
    netClose: () => socket && socket.close(),
    onFriend: friendHeard,
    onTitle: titleHeard,
    // and between two pages, the data channel straight to the friend (rtc.js).
    ...window.softcourtRtc,
    print(text) {
      page.printed.push(text);
      console.log(text);
      // The page keeps the last score lines; the console keeps every line,
      // the table's at start-up among them.
      if (!scoreLine.test(text))
        return;
      const lines = (scores.textContent + text + '\n').split('\n');
      scores.textContent = lines.slice(Math.max(0, lines.length - 1 - shownLines)).join('\n');
      scores.scrollTop = scores.scrollHeight;
    },
    printErr(text) {
      page.errors.push(text);
      console.error(text);
    },
    onRuntimeInitialized() {
      if (page.state === 'loading')
        loadGame();
    },
    // exit(status) from the game: at start-up, status 1 after its message.
    quit(status, toThrow) {
      clearInterval(hiddenFrames); // a match against a friend's frames while hidden
      if (status !== 0) {
        fail(reason() || 'The game stopped with status ' + status);
      } else if (page.state !== 'failed') {
        setState('ended');
        const f = page.friend;
        show(!f ? 'The game has ended' : f.stopped ? 'You stopped watching' : 'The match has ended',
             f && f.watching ? 'Reload the page to watch again.' : 'Reload the page to play again.');
      }
      throw toThrow;
    },
    onAbort(what) {
      fail(reason() || 'The game stopped: ' + what);
    },
  };

  window.addEventListener('error', (event) => {
    if (page.state === 'loading' || page.state === 'running')
      fail(String(event.message || 'Error'));
  });

  // The data package's loader, then the program, run in this order.
  for (const name of ['softcourt-data.js', 'softcourt.js']) {
    const script = document.createElement('script');
    script.src = name;
    script.async = false;
    script.onerror = () => fail(name + ' could not be loaded');
    document.body.append(script);
  }

  // --- playing a friend -------------------------------------------------------

  // A match against a friend is met through the match server the page came
  // from (softcourt_server --web serves both): the page opens a WebSocket
  // to it at /ws, where each binary message is one of the server's
  // messages, and the game (softcourt_friend) asks for a room or joins one,
  // keeps it, and plays the match's datagrams through the server's relay,
  // all over that socket.  The game sends with carrierSend, and what comes
  // is handed in by carrierHandIn, into a queue the game empties at each
  // frame: a channel straight to the friend can carry the match's
  // datagrams in its place through the same two functions.
  // ?ticks=N ends the match after N ticks confirmed on both sides, and
  // ?keys=random:SEED has this page's keys pressed at random, as
  // softcourt_match's --ticks and --keys do (for tests).
  const friendButton = document.getElementById('friend-button');
  const friendPanel = document.getElementById('friend');
  const friendStatus = document.getElementById('friend-status');
  const friendShare = document.getElementById('friend-share');
  const friendLink = document.getElementById('friend-link');
  const friendCode = document.getElementById('friend-code');
  const friendCopy = document.getElementById('friend-copy');
  const inboxLimit = 256; // messages waiting for the game's next frame, at most
  const reachWaitMs = 5000; // for the WebSocket to open, as the desktop waits for the server's answer
  const inbox = [];
  let socket = null;
  let friendWanted = null; // asked for before the game was loaded

  function carrierSend(bytes) {
    if (!socket || socket.readyState !== WebSocket.OPEN || socket.bufferedAmount > 65536)
      return false; // lost, as a datagram may be: the game sends again what matters
    socket.send(bytes);
    return true;
  }

  function carrierHandIn(bytes) {
    if (inbox.length < inboxLimit)
      inbox.push(bytes);
  }

  // What the address asks for: #host, #join=CODE, #watch=CODE, and the
  // tests' words.
  function friendFromAddress() {
    const hash = location.hash.slice(1);
    const join = /^(join|watch)=(.*)$/.exec(hash);
    if (hash !== 'host' && !join)
      return null;
    const request = { hosting: !join, code: join ? decodeURIComponent(join[2]) : '',
                      ticks: 0, random: false, seed: 0, watching: !!join && join[1] === 'watch' };
    const query = new URLSearchParams(location.search);
    if (query.has('ticks'))
      request.ticks = Number(query.get('ticks'));
    if (query.has('keys')) {
      const keys = /^random:(\d+)$/.exec(query.get('keys'));
      request.random = !!keys;
      request.seed = keys ? Number(keys[1]) >>> 0 : 0;
      if (!keys)
        request.bad = '?keys takes random:SEED';
    }
    if (!Number.isInteger(request.ticks) || request.ticks < 0 || request.ticks > 2147483647)
      request.bad = '?ticks takes a number of ticks';
    return request;
  }

  function friendUrl() {
    return `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/ws`;
  }

  function playFriend(request) {
    if (page.state !== 'ready' || page.friend) {
      if (page.state === 'loading')
        friendWanted = request;
      return;
    }
    if (request.bad) {
      fail('softcourt: ' + request.bad);
      return;
    }
    page.friend = { hosting: request.hosting, code: request.code.toUpperCase(), link: '',
                    stage: 'connecting' };
    if (request.watching)
      page.friend.watching = true;
    document.documentElement.classList.add(request.watching ? 'watch' : 'friend');
    setState('friend');
    friendPanel.hidden = false;
    friendStatus.textContent = 'Reaching the match server…';
    show(request.hosting ? 'Asking the match server for a room…' :
      request.watching ? `Asking to watch the match ${page.friend.code}…` :
      `Joining the match ${page.friend.code}…`);
    resumeSound();
    socket = new WebSocket(friendUrl());
    socket.binaryType = 'arraybuffer';
    // A server that takes the connection but never completes the
    // WebSocket's handshake, or never answers at all, is given up as the
    // desktop gives up one that does not answer.
    const reaching = setTimeout(() => {
      if (page.friend.stage !== 'connecting')
        return;
      const silent = socket;
      silent.onopen = silent.onerror = silent.onmessage = null;
      silent.close();
      socket = null;
      const line = `softcourt: the match server ${location.host} did not answer`;
      Module.printErr(line);
      fail(line);
    }, reachWaitMs);
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer)
        carrierHandIn(new Uint8Array(event.data));
    };
    socket.onopen = () => {
      clearTimeout(reaching);
      page.friend.stage = request.hosting || request.watching ? 'asking' : 'meeting';
      friendStatus.textContent = request.hosting ? 'Asking for a room…' :
        request.watching ? 'Asking to watch…' : 'Joining…';
      Module.friend = request;
      if (request.watching)
        Module._softcourt_watch();
      else
        Module._softcourt_friend();
      followHidden();
    };
    socket.onerror = () => {
      clearTimeout(reaching);
      if (page.friend.stage === 'connecting')
        fail(`softcourt: cannot reach the match server at ${location.host}`);
    };
  }

  // A hidden page gets no animation frames, and a match cannot stand still
  // on one side: while hidden, the page calls the game's frames by a timer.
  let hiddenFrames = 0;
  function followHidden() {
    if (document.hidden && !hiddenFrames && page.state !== 'ended' && page.state !== 'failed')
      hiddenFrames = setInterval(() => {
        try {
          Module._softcourt_hidden_frame();
        } catch (thrown) {
          // The game's exit, which the page has heard already (Module.quit).
          if (page.state !== 'ended' && page.state !== 'failed')
            throw thrown;
        }
      }, 15);
    else if (!document.hidden && hiddenFrames) {
      clearInterval(hiddenFrames);
      hiddenFrames = 0;
    }
  }

  // What the game tells of the match: 0 the room's code, 1 the two are
  // introduced, 2 the match plays, 3 it has ended; and of a match watched, 4
  // the player stopped watching it (Escape).
  function friendHeard(what, text) {
    const f = page.friend;
    if (!f)
      return;
    if (what === 0) {
      f.stage = 'waiting';
      f.code = text;
      f.link = `${location.origin}${location.pathname}#join=${text}`;
      friendLink.value = f.link;
      friendCode.textContent = text;
      friendShare.hidden = false;
      friendStatus.textContent = 'Waiting for your friend.';
      show('Waiting for your friend', `code ${text}: send the link below`);
    } else if (what === 1) {
      f.stage = 'meeting';
      friendStatus.textContent = 'Your friend is here: the match is starting.';
    } else if (what === 2) {
      f.stage = 'playing';
      friendShare.hidden = true;
      overlay.hidden = true;
      setState('running');
      canvas.focus({ preventScroll: true });
    } else if (what === 3) {
      f.stage = 'ended';
    } else if (what === 4) {
      f.stage = 'ended';
      f.stopped = true;
      friendStatus.textContent = `You stopped watching ${f.code}.`;
    }
  }

  // The game's titles in a match against a friend say who is who, and that
  // the friend has fallen silent, and a spectator's which match it watches:
  // shown under the court.
  function titleHeard(title) {
    if (!page.friend || page.friend.stage !== 'playing')
      return;
    const text = title.replace(/^Softcourt: /, '');
    friendStatus.textContent = text.charAt(0).toUpperCase() + text.slice(1) + '.';
  }

  // The link goes to the clipboard; where the browser will not have it (a
  // page not served over https has no navigator.clipboard), the link is
  // selected for the player to copy.
  function copyLink() {
    const selectIt = () => {
      friendLink.focus();
      friendLink.select();
      try {
        if (document.execCommand('copy')) {
          friendCopy.textContent = 'Copied';
          return;
        }
      } catch (ignored) {
        // selected: the player copies it
      }
      friendCopy.textContent = 'Selected: copy it';
    };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(friendLink.value).then(() => {
        friendCopy.textContent = 'Copied';
      }, selectIt);
    else
      selectIt();
  }
  friendCopy.addEventListener('click', copyLink);

  // The game's keys are not the link's: a key in it types nothing there.
  friendLink.addEventListener('keydown', (event) => event.stopPropagation());

  friendButton.hidden = false;
  friendButton.addEventListener('click', (event) => {
    event.stopPropagation();
    friendButton.blur();
    playFriend({ hosting: true, code: '', ticks: 0, random: false, seed: 0, watching: false });
  });
  friendButton.addEventListener('keydown', (event) => event.stopPropagation());

  // The friend is told when the page goes away.
  window.addEventListener('pagehide', () => {
    if (page.friend && Module._softcourt_leave)
      Module._softcourt_leave();
  });

  {
    const request = friendFromAddress();
    if (request)
      friendWanted = request;
  }

  // --- touch ----------------------------------------------------------------

  // On a touch screen three buttons under the court play the near box, box
  // 2, the player's at the start: left and right crawl it towards the lower
  // left and the upper right, the middle one jumps, higher the longer it is
  // held; they are the keypad's 1, 3 and 2 to the game (softcourt_button).
  // Each finger is followed by its identifier, so that one thumb can crawl
  // while the other jumps; a finger that slides off a button lets it go, and
  // one that slides onto another presses that one.  A button is held while
  // any finger is on it.  The page shows them where the main pointer is a
  // finger, or from the first touch on; not with a mouse and a keyboard.
  let touch = false;
  const padButtons = Array.from(pad.querySelectorAll('button'));
  const fingers = new Map(); // a touch's identifier: the button it is on, -1 for none
  const fingersOn = padButtons.map(() => 0);

  function useTouch() {
    if (touch)
      return;
    touch = true;
    document.documentElement.classList.add('touch');
    pad.hidden = false;
    if (page.state === 'ready')
      askToStart();
    fit();
  }
  const coarse = window.matchMedia('(pointer: coarse)');
  if (coarse.matches)
    useTouch();
  coarse.addEventListener('change', () => coarse.matches && useTouch());
  window.addEventListener('touchstart', useTouch, { capture: true, passive: true });

  // The button under a point of the page, -1 for none.
  function buttonAt(touchPoint) {
    const element = document.elementFromPoint(touchPoint.clientX, touchPoint.clientY);
    const button = element && element.closest('#pad button');
    return button ? Number(button.dataset.button) : -1;
  }

  // One more finger on a button (by 1), or one fewer (by -1): the game
  // hears of the first finger to come and the last to leave.
  function fingerOn(which, by) {
    if (which < 0)
      return;
    const before = fingersOn[which];
    fingersOn[which] = Math.max(0, before + by);
    const held = fingersOn[which] > 0;
    padButtons[which].classList.toggle('held', held);
    if ((before > 0) !== held && page.state === 'running')
      Module._softcourt_button(which, held ? 1 : 0);
  }

  // The page neither scrolls, nor zooms, nor offers a menu under the
  // buttons.  Before the match a touch on them starts it, as a key does,
  // and is not one of the game's.
  pad.addEventListener('touchstart', (event) => {
    event.preventDefault();
    if (page.state !== 'running') {
      onGesture(event);
      return;
    }
    for (const t of event.changedTouches) {
      const on = buttonAt(t);
      fingers.set(t.identifier, on);
      fingerOn(on, 1);
    }
  }, { passive: false });
  pad.addEventListener('touchmove', (event) => {
    event.preventDefault();
    for (const t of event.changedTouches) {
      if (!fingers.has(t.identifier))
        continue;
      const was = fingers.get(t.identifier);
      const on = buttonAt(t);
      if (on !== was) {
        fingers.set(t.identifier, on);
        fingerOn(was, -1);
        fingerOn(on, 1);
      }
    }
  }, { passive: false });
  function lift(event) {
    for (const t of event.changedTouches) {
      if (!fingers.has(t.identifier))
        continue;
      fingerOn(fingers.get(t.identifier), -1);
      fingers.delete(t.identifier);
    }
  }
  pad.addEventListener('touchend', lift);
  pad.addEventListener('touchcancel', lift);
  pad.addEventListener('contextmenu', (event) => event.preventDefault());

  // A finger lets the sound start only as it leaves the glass: the tap that
  // started the match resumes it then.
  document.addEventListener('touchend', resumeSound);

  // --- size -------------------------------------------------------------------

  // The court is enlarged by the largest whole number of device pixels per
  // game pixel that fits the window beside the rest of what must be seen
  // with it: on a keyboard's page the key line and the score lines under it,
  // on a touch screen the buttons (the text follows below).  A small
  // window gets a small number, down to 1 where not even 2 fits: the court
  // never overflows.  Each game pixel is then an exact square of device
  // pixels: the game draws its 150 x 120 picture into the 600 x 480 canvas
  // as 4 x 4 squares, and the browser enlarges or reduces that without
  // smoothing.  In full screen the same rule holds for the screen.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const padHeight = pad.hidden ? 0 : pad.getBoundingClientRect().height;
    let width, height;
    if (document.fullscreenElement === court) {
      width = court.clientWidth;
      height = court.clientHeight - padHeight;
    } else {
      const style = getComputedStyle(main);
      const below = touch ? about.getBoundingClientRect().height : 0;
      const around = main.getBoundingClientRect().height - screen.getBoundingClientRect().height -
                     below;
      width = document.documentElement.clientWidth - parseFloat(style.paddingLeft) -
              parseFloat(style.paddingRight);
      height = window.innerHeight - around;
    }
    // The small term keeps a fit that is exact from being lost to rounding.
    const pixels = Math.max(1, Math.floor(Math.min(width * ratio / gameWidth,
                                                   height * ratio / gameHeight) + 1e-6));
    screen.style.width = `${gameWidth * pixels / ratio}px`;
    screen.style.height = `${gameHeight * pixels / ratio}px`;
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();

  // The full-screen button, where the browser lets a page go full screen:
  // the court (and its buttons) alone on the screen, on black.  The browser
  // leaves it on its own key, Escape, which it keeps from the game, or on
  // its own gesture on a phone.
  if (document.fullscreenEnabled && court.requestFullscreen) {
    fullScreenButton.hidden = false;
    fullScreenButton.addEventListener('click', () => {
      // Space or Enter must not press it again: they are keys to start with.
      fullScreenButton.blur();
      court.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
    });
  }
})();
