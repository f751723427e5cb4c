// picture.mjs -- reading the game's picture off the canvas: the back buffer behind it, the players' tops, the ball, the reference pictures.
//
// The game draws into a 150 by 120 back buffer and shows it enlarged four
// times, so every back-buffer pixel is a uniform 4 by 4 block of the 600 by
// 480 canvas.  Colours are compared as the window shows them, packed as
// 0xRRGGBB.
import { readFile } from 'node:fs/promises';
import { inflateSync } from 'node:zlib';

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

// Decodes a PNG file's bytes, as the browser's screenshots are written (8
// bits a channel, RGB or RGBA, not interlaced), into { width, height, rgb }
// with three bytes a pixel; alpha is left out.
export function decodePNG(bytes) {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  if (bytes.length < 8 || signature.some((v, i) => bytes[i] !== v))
    throw new Error('not a PNG file');
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0)
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  if (!channels || raw.length !== height * (stride + 1))
    throw new Error('a PNG cut short');
  // Each row is filtered against the row above it (PNG's five filters).
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const above = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = above[i];
      const c = i >= channels ? above[i - channels] : 0;
      let predicted = 0;
      if (filter === 1)
        predicted = a;
      else if (filter === 2)
        predicted = b;
      else if (filter === 3)
        predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) {
        throw new Error(`a PNG row with filter ${filter}`);
      }
      out[i] = (line[i] + predicted) & 255;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0, j = 0; j < rgb.length; i += channels, j += 3) {
    rgb[j] = rows[i];
    rgb[j + 1] = rows[i + 1];
    rgb[j + 2] = rows[i + 2];
  }
  return { width, height, rgb };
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

// --- the court on the screen ------------------------------------------------------

// How far a picture of the screen (a screenshot, in device pixels) shows the
// back buffer pixels enlarged by a whole factor, each an exact factor by
// factor square, with its top left corner at (left, top): { wrong, first },
// the number of pixels of that rectangle that differ and a few of them.
export function enlargedDifferences(image, left, top, pixels, factor) {
  let wrong = 0;
  const first = [];
  for (let y = 0; y < screenH * factor; y++) {
    for (let x = 0; x < screenW * factor; x++) {
      const want = pixels[Math.floor(y / factor) * screenW + Math.floor(x / factor)];
      const X = left + x, Y = top + y;
      const inside = X >= 0 && Y >= 0 && X < image.width && Y < image.height;
      const i = (Y * image.width + X) * 3;
      const got = inside ? (image.rgb[i] << 16) | (image.rgb[i + 1] << 8) | image.rgb[i + 2] : -1;
      if (got === want)
        continue;
      wrong++;
      if (first.length < 4)
        first.push(`(${x}, ${y}) is ${got.toString(16)}, not ${want.toString(16)}`);
    }
  }
  return { wrong, first };
}
