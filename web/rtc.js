// rtc.js -- a match between two pages straight from one to the other: a WebRTC data channel,
// unordered and unreliable, introduced by signals through the match server.
//
// The game (net_window_web_sdl.cpp) decides everything: it starts the
// connection with the ICE servers the match server gave (STUN, and TURN
// with credentials good for a few minutes), hands in the friend's signals
// and takes this page's to send, sends the match's frames here while the
// channel is open and through the server's relay otherwise, and asks which
// path the channel found.  Each frame is one message of the channel, as it
// is.  page.js puts these functions on the game's Module.
'use strict';

window.softcourtRtc = (() => {
  // A signal (an offer, an answer, a candidate: JSON text) goes in pieces
  // no longer than this, each behind three bytes: the signal's number, the
  // piece's and how many pieces it has; the server carries up to 1400.
  const pieceText = 1200;
  const inboxLimit = 256;  // frames waiting for the game's next frame, at most
  const piecesKept = 4;    // signals not yet whole, at most
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  let connection = null;
  let channel = null;
  let turnHost = '';
  let path = 0;            // 0 not yet known, 1 lan, 2 direct, 3 punched, 4 turn, -1 given up
  let hosting = false;     // the host's page offers, finds the path and tells the friend's
  let signalNumber = 0;
  let chain = Promise.resolve(); // the friend's signals, taken one after another
  const inbox = [];
  const signalsOut = [];
  const early = [];        // the friend's signals before the connection was made
  const pieces = new Map();

  function say(message) {
    const text = encoder.encode(JSON.stringify(message));
    const count = Math.max(1, Math.ceil(text.length / pieceText));
    if (count > 255)
      return;
    signalNumber = (signalNumber + 1) & 0xff;
    for (let i = 0; i < count; i++) {
      const part = text.subarray(i * pieceText, (i + 1) * pieceText);
      const piece = new Uint8Array(3 + part.length);
      piece.set([signalNumber, i, count]);
      piece.set(part, 3);
      signalsOut.push(piece);
    }
  }

  // A piece of the friend's signal: the signal once it is whole, else null.
  function whole(piece) {
    if (piece.length < 4 || piece[1] >= piece[2])
      return null;
    const [number, index, count] = piece;
    let p = pieces.get(number);
    if (!p || p.count !== count) {
      pieces.delete(number);
      if (pieces.size >= piecesKept)
        pieces.delete(pieces.keys().next().value);
      p = { count, parts: [], have: 0 };
      pieces.set(number, p);
    }
    if (!p.parts[index]) {
      p.parts[index] = piece.slice(3);
      p.have++;
    }
    if (p.have < count)
      return null;
    pieces.delete(number);
    const text = new Uint8Array(p.parts.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of p.parts) {
      text.set(part, at);
      at += part.length;
    }
    try {
      const message = JSON.parse(decoder.decode(text));
      return message && typeof message === 'object' ? message : null;
    } catch {
      return null;
    }
  }

  // The friend's offer answered, its answer or its candidates taken; what
  // is not theirs is ignored, as a connection refuses it.
  async function take(message) {
    try {
      if (message.description) {
        await connection.setRemoteDescription(message.description);
        if (message.description.type === 'offer') {
          await connection.setLocalDescription();
          say({ description: connection.localDescription.toJSON() });
        }
      } else if (message.path !== undefined) {
        // The host's page names the path for both, so that the two say the
        // same: each side's view of the pair differs (a candidate one side
        // learnt from the other's checks is "prflx" there, "host" here).
        if (!hosting && !path && Number.isInteger(message.path) && message.path >= -1 &&
            message.path <= 4 && message.path !== 0)
          path = message.path;
      } else if (message.candidate) {
        await connection.addIceCandidate(message.candidate);
      }
    } catch (error) {
      console.warn('softcourt: a signal from the friend was not taken:', error.message || error);
    }
  }

  function follow(message) {
    chain = chain.then(() => connection && take(message));
  }

  // The path, from the types of the candidates of the pair the channel
  // uses, in softcourt_match's words where it has them: lan, both at their
  // own addresses; direct, one of the two; punched, through both routers'
  // ways out; turn, through the TURN server.
  function pathOf(local, remote) {
    if (local.candidateType === 'relay' || remote.candidateType === 'relay' ||
        (turnHost && (remote.address || remote.ip) === turnHost))
      return 4;
    if (local.candidateType === 'host' && remote.candidateType === 'host')
      return 1;
    if (local.candidateType === 'host' || remote.candidateType === 'host')
      return 2;
    return 3;
  }

  async function findPath() {
    if (!hosting)
      return;
    for (let look = 0; look < 50 && connection && !path; look++) {
      const stats = await connection.getStats();
      let pair = null;
      stats.forEach((r) => {
        if (r.type === 'transport' && r.selectedCandidatePairId)
          pair = stats.get(r.selectedCandidatePairId);
      });
      if (!pair)
        stats.forEach((r) => {
          if (r.type === 'candidate-pair' && r.nominated && r.state === 'succeeded')
            pair = r;
        });
      const local = pair && stats.get(pair.localCandidateId);
      const remote = pair && stats.get(pair.remoteCandidateId);
      if (local && remote) {
        path = pathOf(local, remote);
        say({ path });
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  function rtcStart(offering, stun, turn, username, credential) {
    if (connection)
      return;
    hosting = offering;
    const iceServers = [];
    if (stun)
      iceServers.push({ urls: `stun:${stun}` });
    if (turn && username && credential)
      iceServers.push({ urls: `turn:${turn}?transport=udp`, username, credential });
    turnHost = turn ? turn.replace(/:\d+$/, '') : '';
    connection = new RTCPeerConnection({ iceServers });
    channel = connection.createDataChannel('match', { negotiated: true, id: 0,
                                                      ordered: false, maxRetransmits: 0 });
    channel.binaryType = 'arraybuffer';
    channel.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer && inbox.length < inboxLimit)
        inbox.push(new Uint8Array(event.data));
    };
    channel.onopen = findPath;
    connection.onicecandidate = (event) => {
      if (event.candidate && event.candidate.candidate)
        say({ candidate: event.candidate.toJSON() });
    };
    if (offering)
      chain = chain.then(async () => {
        await connection.setLocalDescription();
        say({ description: connection.localDescription.toJSON() });
      }).catch((error) => console.warn('softcourt: no offer:', error.message || error));
    for (const message of early.splice(0))
      follow(message);
  }

  function rtcSignalIn(piece) {
    const message = whole(piece);
    if (!message)
      return;
    if (connection)
      follow(message);
    else if (early.length < 64)
      early.push(message);
  }

  function rtcSend(bytes) {
    if (!channel || channel.readyState !== 'open' || channel.bufferedAmount > 65536)
      return false;
    try {
      channel.send(bytes);
      return true;
    } catch {
      return false;
    }
  }

  // The host's page gives the channel up (none opened in time): the
  // friend's is told so, and the connection closed; the word waits among
  // the signals for the game to send.
  function rtcGiveUp() {
    if (hosting && path <= 0) {
      path = -1;
      say({ path });
    }
    if (connection)
      connection.close();
    connection = null;
    channel = null;
    inbox.length = 0;
  }

  function rtcStop() {
    if (connection)
      connection.close();
    connection = null;
    channel = null;
    inbox.length = 0;
    signalsOut.length = 0;
  }

  return {
    rtcStart,
    rtcSignalIn,
    rtcSignalOut: () => signalsOut.shift(),
    rtcSend,
    rtcTake: () => inbox.shift(),
    rtcPath: () => path,
    rtcGiveUp,
    rtcStop,
  };
})();
