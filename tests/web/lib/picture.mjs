// picture.mjs -- reading the game's picture off the canvas: the back buffer behind it, the players' tops, the ball, the reference pictures.
//
// The game draws into a 150 by 120 back buffer and shows it enlarged four
// times, so every back-buffer pixel is a uniform 4 by 4 block of the 600 by
// 480 canvas.  Colours are compared as the window shows them, packed as
// 0xRRGGBB.
import { readFile } from 'node:fs/promises';

export const screenW = 150;
export const screenH = 120;
export const scale = 4;

// An [r, g, b] triple as one number.
export function packed([r, g, b]) {
  return (r << 16) | (g << 8) | b;
}

// Reads a binary PPM (P6, 8 bits a channel) as { width, height, rgb }.
export async function readPPM(file) {
  const bytes = await readFile(file);
  const header = [];
  let at = 0;
  while (header.length < 4) {
    while (/\s/.test(String.fromCharCode(bytes[at])))
      at++;
    let word = '';
    while (!/\s/.test(String.fromCharCode(bytes[at])))
      word += String.fromCharCode(bytes[at++]);
    header.push(word);
  }
  at++; // the one white-space byte before the pixels
  const [magic, width, height, maximum] = [header[0], Number(header[1]), Number(header[2]),
                                           Number(header[3])];
  if (magic !== 'P6' || maximum !== 255 || bytes.length - at !== width * height * 3)
    throw new Error(`${file} is not a binary 8-bit PPM picture`);
  return { width, height, rgb: new Uint8Array(bytes.subarray(at)) };
}

// The back buffer behind a 600 by 480 picture: { pixels, uneven }, pixels
// 150 by 120 packed colours (each block's top left pixel), uneven the
// number of picture pixels that differ from their block's.
export function backBuffer(image) {
  if (image.width !== screenW * scale || image.height !== screenH * scale)
    throw new Error(`the picture is ${image.width} by ${image.height}, not 600 by 480`);
  const at = (x, y) => {
    const i = (y * image.width + x) * 3;
    return (image.rgb[i] << 16) | (image.rgb[i + 1] << 8) | image.rgb[i + 2];
  };
  const pixels = new Uint32Array(screenW * screenH);
  let uneven = 0;
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      const block = at(x & ~3, y & ~3);
      if (at(x, y) !== block)
        uneven++;
      if ((x & 3) === 0 && (y & 3) === 0)
        pixels[(y >> 2) * screenW + (x >> 2)] = block;
    }
  }
  return { pixels, uneven };
}

// The projection puts a point at height y over z on the pixels where
// 32 c + 64 r is about z + 7664 - y (a step of 64 along x moves one column
// left and half a row down).  A box's top is 320 to about 2200 high, so the
// top of box 1 (z -3136..-2816) and that of box 2 (z 2816..3136) each lie
// in their own band of the screen: 1 or 2, 0 elsewhere.
export function bandOf(c, r) {
  const s = 32 * c + 64 * r;
  if (s >= -3136 + 7664 - 2200 - 128 && s <= -2816 + 7664 - 320 + 128)
    return 1;
  if (s >= 2816 + 7664 - 2200 - 128 && s <= 3136 + 7664 - 320 + 128)
    return 2;
  return 0;
}

// A box at rest shows 16 (320 wide, 832 tall) to 56 (832 wide) pixels of its
// top when the whole of it is on the screen; the ball may hide a few.
export const wholeTop = 12;

// Where box which's top is seen in back buffer pixels: its pixels of the
// top colour that the court does not have there.  { count, col, row } (col
// and row the middle), highest row, leftmost column, and stray: pixels of a
// top's colour where no box can stand.
export function topOf(pixels, court, topColour, which) {
  const t = { count: 0, col: 0, row: 0, highestRow: screenH, leftmostCol: screenW, stray: 0 };
  for (let r = 0; r < screenH; r++) {
    for (let c = 0; c < screenW; c++) {
      const i = r * screenW + c;
      if (pixels[i] !== topColour || court[i] === topColour)
        continue;
      const band = bandOf(c, r);
      if (band === 0)
        t.stray++;
      if (band !== which)
        continue;
      t.count++;
      t.col += c;
      t.row += r;
      t.highestRow = Math.min(t.highestRow, r);
      t.leftmostCol = Math.min(t.leftmostCol, c);
    }
  }
  if (t.count) {
    t.col /= t.count;
    t.row /= t.count;
  }
  return t;
}

// Where the ball is seen: the middle of the pixels in its colours that the
// court does not have there, { count, col, row }; null when fewer than three.
export function ballOf(pixels, court, ballColours) {
  const colours = new Set(ballColours);
  let count = 0, col = 0, row = 0;
  for (let i = 0; i < pixels.length; i++) {
    if (pixels[i] !== court[i] && colours.has(pixels[i])) {
      count++;
      col += i % screenW;
      row += Math.floor(i / screenW);
    }
  }
  return count >= 3 ? { count, col: col / count, row: row / count } : null;
}

// --- the score --------------------------------------------------------------

const pointNames = ['0', '15', '30', '40', 'A'];

// The score after the player w (0 for box 1, 1 for box 2) wins a point:
// a game to the first with four points and two clear (from 40 all, deuce,
// the next point is advantage, A, and the one after either wins the game or
// brings deuce back); a set to the first with six games and two clear, and
// the games start again from 0.
export function afterPoint(score, w) {
  const l = 1 - w;
  const s = { points: [...score.points], games: [...score.games], sets: [...score.sets] };
  const p = s.points;
  if (p[w] === 4 || (p[w] === 3 && p[l] < 3)) {
    p[0] = p[1] = 0;
    s.games[w]++;
  } else if (p[l] === 4) {
    p[l] = 3;
  } else {
    p[w]++;
  }
  if (s.games[w] >= 6 && s.games[w] - s.games[l] >= 2) {
    s.games = [0, 0];
    s.sets[w]++;
  }
  return s;
}

// The line the game prints for a score: points by their names, games and
// sets, box 1 first in each pair, tab-separated.
export function scoreLine(s) {
  return `${pointNames[s.points[0]]} - ${pointNames[s.points[1]]}\t` +
         `${s.games[0]} - ${s.games[1]}\t${s.sets[0]} - ${s.sets[1]}`;
}

// Whether the lines are the score after each point from love all, one point
// after the one before: '' if so, otherwise what is wrong.
export function notAMatch(lines) {
  let score = { points: [0, 0], games: [0, 0], sets: [0, 0] };
  for (const line of lines) {
    const next = [0, 1].map((w) => afterPoint(score, w)).find((s) => scoreLine(s) === line);
    if (!next)
      return `${JSON.stringify(line)} does not follow ${JSON.stringify(scoreLine(score))}`;
    score = next;
  }
  return '';
}
