// pictures.cpp -- loading the game's pictures and refusing those it cannot draw safely.
#include "assets/pictures.h"

// Not built yet: the game runs without pictures.
bool load_pictures(pictures *p)
{
    *p = pictures{};
    return true;
}
