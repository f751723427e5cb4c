// broken_rules.h -- rules of the game broken on purpose, in one test build only, to show that the
// soak's checks see them.
//
// The game, its tests and the soak itself are built without
// SOFTCOURT_BREAKABLE: there rule_broken() is always false and costs
// nothing.  The build of softcourt_soak_breakable defines it; that program
// (tests/soak_breakable, which holds rule_to_break) breaks the one rule its
// --break option names, and its test expects the soak to report it.  The
// hooks sit inside the rules they break, in the physics and the match, so
// this header is the physics'.
#pragma once

enum broken_rule {
    rule_none = 0,
    rule_bounce_gains_speed = 1, // the court gives the ball back more than it took
    rule_walls_hold_only = 2,    // the end walls stop the ball but do not turn it back
    rule_no_stroke = 3,          // a ball that meets a net-side face is not struck
    rule_area_lost = 4,          // a crawling box loses some of its area
    rule_stroke_backwards = 5,   // box 1's strokes go towards its own end
    rule_point_to_loser = 6,     // a point goes to the player whose end the ball left
};

#ifdef SOFTCOURT_BREAKABLE
extern int rule_to_break;
inline bool rule_broken(broken_rule rule)
{
    return rule_to_break == rule;
}
#else
constexpr bool rule_broken(broken_rule)
{
    return false;
}
#endif
