// match.h -- the serve, the end of a point, and tennis scoring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/game.h"

// The end lines, which are also the players' net-side faces: a ball beyond
// either of them ends the point.
constexpr int32_t end_line = 2816;

// Milliseconds between the end of a point and the next serve.
constexpr int32_t serve_pause = 2500;

// Serves when a point has ended and its pause is over: more than serve_pause
// after the point, or at once when the dead ball drifts back near the net on
// box 1's side; the serve's aim is one draw of the match's dice.  Notes the
// serve in ev (if given).  Called by the frame before
// the ball flies.
void serve_step(game *g, uint32_t now, frame_events *ev = nullptr);

// Decides a point once the ball has passed an end line and updates the score;
// notes the winner in ev (if given), for the frame to print the score line.
// Called by the frame after the court limits.
void point_step(game *g, uint32_t now, frame_events *ev = nullptr);

// Who wins the point with the ball at z: 0 (box 1) beyond box 2's end line,
// 1 (box 2) beyond box 1's, -1 while the ball is still on the court.
int point_winner(int32_t z);

// Adds a point for player w (0 = box 1, 1 = box 2): the game's points, then
// games and sets.  A set goes to the first with six games and a lead of two.
void score_point(score *sc, int w);

// Writes the score line printed after every point (points, games, sets, box 1
// first) into out; returns its length as snprintf does.
int score_line(char *out, size_t size, const score &sc);
