// broken_rules.cpp -- the rule the breakable soak breaks (that build only).
#include "physics/broken_rules.h"

#ifdef SOFTCOURT_BREAKABLE
int rule_to_break = rule_none;
#endif
